// Throughput of the parsing core without an interpreter: splitting and
// decoding, grouping, and building the nested tree from a grouped map, each
// beside a memcpy of the same bytes, which is the most any of them could
// hope for. Memory comes from a CallMemory over the global heap, as the
// module gives each call one over the interpreter's. Bodies are generated
// here the way bench/corpus.py makes them.
//
//   cmake -S . -B build/bench -DQUILLFORM_BUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench --target quillform_core_benchmark && build/bench/quillform_core_benchmark

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/pair_splitter.hpp"
#include "grouped/grouped_map.hpp"
#include "memory/call_memory.hpp"
#include "memory/memory_resource.hpp"
#include "nested/build_nested.hpp"
#include "nested/finalize_value.hpp"

namespace {

// A checkout form of 25 fields, as a browser sends it.
const std::string kTypicalForm =
    "csrfmiddlewaretoken=b3Jx9QfWzLk2TnVh7RpYs4GdMa8KcUe1XoIj5BvNq6Ht0ZwF&first_name=Zo%C3%AB"
    "&last_name=M%C3%BCller-L%C3%BCdenscheidt&email=zoe.mueller%40example.com"
    "&phone=%2B49+30+1234567&company=Caf%C3%A9+%26+B%C3%A4ckerei+GmbH"
    "&address_line1=Stra%C3%9Fe+des+17.+Juni+135&address_line2=&city=Berlin&postal_code=10623"
    "&region=BE&country=DE&shipping_method=express&shipping_same_as_billing=on&gift_wrap=on"
    "&gift_message=Alles+Gute+zum+Geburtstag%21+%F0%9F%8E%89&coupon_code=WINTER-25&quantity=2"
    "&product_id=SKU-10442&currency=EUR&payment_method=card&card_holder=Zo%C3%AB+M%C3%BCller"
    "&newsletter=1&terms_accepted=yes"
    "&comment=Bitte+vor+18%3A00+liefern%2C+danke.+Klingel%3A+%E2%80%9EM%C3%BCller%E2%80%9C+%282.+OG%29";

std::string nested_table(int rows) {
  static const char* const kNames[] = {"widget+gadget", "sprocket+flange", "gizmo+doohickey", "bracket+widget"};
  static const char* const kNotes[] = {"", "fragile", "gift", "leave+at+door"};
  std::string body;
  for (int i = 0; i < rows; ++i) {
    const std::string row = "items%5B" + std::to_string(i) + "%5D";
    if (i > 0) body += '&';
    body += row + "%5Bsku%5D=SKU-" + std::to_string(10000 + i);
    body += '&' + row + "%5Bname%5D=" + kNames[i % 4];
    body += '&' + row + "%5Bqty%5D=" + std::to_string(1 + i % 20);
    body += '&' + row + "%5Bprice%5D=" + std::to_string(1 + i % 999) + ".99";
    body += '&' + row + "%5Bnote%5D=" + kNotes[i % 4];
  }
  return body;
}

std::string textarea(std::size_t size) {
  const std::string unit =
      "The+quick+brown+fox+jumps+over+the+lazy+dog%2C+again+and+again%21+Is+it+100%25+true%3F+"
      "na%C3%AFve+caf%C3%A9+fa%C3%A7ade+%E2%80%94+d%C3%A9j%C3%A0+vu.+%CE%95%CE%BB%CE%BB%CE%B7%CE%BD"
      "%CE%B9%CE%BA%CE%AC+%D1%80%D1%83%D1%81%D1%81%D0%BA%D0%B8%D0%B9%2C+%E6%97%A5%E6%9C%AC%E8%AA%9E"
      "+emoji+%F0%9F%98%80%F0%9F%9A%80.%0D%0A+";
  std::string body = "message=";
  while (body.size() + unit.size() <= size) body += unit;
  return body;
}

std::string repeated_key(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    if (i > 0) body += '&';
    body += "tag=" + std::to_string(i);
  }
  return body;
}

const std::string& body_for(int which) {
  static const std::vector<std::string> bodies = {kTypicalForm, nested_table(500), textarea(1 << 20),
                                                  repeated_key(10000)};
  return bodies[static_cast<std::size_t>(which)];
}

const char* const kBodyNames[] = {"typical_form", "nested_table", "textarea_1MiB", "repeated_key"};

void set_bytes(benchmark::State& state, const std::string& body) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
  state.SetLabel(kBodyNames[state.range(0)]);
}

void BM_memcpy(benchmark::State& state) {
  const std::string& body = body_for(static_cast<int>(state.range(0)));
  std::vector<char> target(body.size());
  for (auto _ : state) {
    std::memcpy(target.data(), body.data(), body.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, body);
}

void BM_decode(benchmark::State& state) {
  const std::string& body = body_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    quillform::CallMemory memory(quillform::new_delete_resource());
    quillform::PairSplitter splitter(body, &memory);
    while (auto pair = splitter.next_pair()) benchmark::DoNotOptimize(pair->value.bytes().data());
  }
  set_bytes(state, body);
}

void BM_group(benchmark::State& state) {
  const std::string& body = body_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    quillform::CallMemory memory(quillform::new_delete_resource());
    quillform::GroupedMap map = quillform::group_pairs(body, &memory);
    benchmark::DoNotOptimize(map.entries().data());
  }
  set_bytes(state, body);
}

// The nested tree of an already grouped body: paths, insertion and the
// finalization pass (the conversion into Python objects is not included).
void BM_build(benchmark::State& state) {
  const std::string& body = body_for(static_cast<int>(state.range(0)));
  quillform::CallMemory grouping_memory(quillform::new_delete_resource());
  const quillform::GroupedMap map = quillform::group_pairs(body, &grouping_memory);
  for (auto _ : state) {
    quillform::CallMemory memory(quillform::new_delete_resource());
    quillform::FormValue tree = quillform::finalize_value(quillform::build_nested(map, &memory));
    benchmark::DoNotOptimize(&tree);
  }
  set_bytes(state, body);
}

BENCHMARK(BM_memcpy)->DenseRange(0, 3);
BENCHMARK(BM_decode)->DenseRange(0, 3);
BENCHMARK(BM_group)->DenseRange(0, 3);
BENCHMARK(BM_build)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
