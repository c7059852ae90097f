// Native tests of the Python-free core: what the Python tests cannot see,
// such as which texts stay views of the body and how many allocations a
// decode or a grouping costs.

#include <cstdio>
#include <cstdlib>
#include <memory_resource>
#include <string>
#include <string_view>

#include "decode/byte_scan.hpp"
#include "decode/decode_component.hpp"
#include "decode/pair_splitter.hpp"
#include "grouped/grouped_map.hpp"
#include "native_check.hpp"

namespace {

using native_check::CountingMemory;

using quillform::decode_component;
using quillform::GroupedMap;
using quillform::PairSplitter;
using quillform::Text;

void plain_components_are_views_and_cost_nothing() {
  CountingMemory memory;
  const std::string body = "a long enough plain component, caf\xC3\xA9 %zz and % alone";
  const Text text = decode_component(body, &memory);
  CHECK(text.is_view());
  CHECK(text.bytes().data() == body.data());
  CHECK(text.bytes() == body);
  CHECK(memory.allocations == 0);
}

void each_changing_step_allocates_only_what_it_needs() {
  const struct {
    std::string_view raw;
    std::string_view decoded;
    int allocations;
  } cases[] = {
      {"a+long+enough+component+with+pluses", "a long enough component with pluses", 1},
      {"a%20long%20enough%20component%20escaped", "a long enough component escaped", 1},
      {"a+long+enough+component%20with+both", "a long enough component with both", 2},
      // The repair starts at the input's length and grows once for the wider U+FFFD.
      {"a long enough component, then \xFF", "a long enough component, then \xEF\xBF\xBD", 2},
  };
  for (const auto& c : cases) {
    CountingMemory memory;
    {
      const Text text = decode_component(c.raw, &memory);
      CHECK(!text.is_view());
      CHECK(text.bytes() == c.decoded);
      CHECK(memory.allocations <= c.allocations);
    }
    CHECK(memory.outstanding == 0);
  }
}

void grouping_keeps_views_of_the_body_and_releases_everything() {
  CountingMemory memory;
  {
    const std::string body =
        "first-long-key-name=first-long-value-text&first-long-key-name=second+long+value-with-a-plus";
    GroupedMap map = quillform::group_pairs(body, &memory);
    CHECK(map.entries().size() == 1);
    CHECK(map.entries()[0].key == "first-long-key-name");
    CHECK(map.entries()[0].key.is_view() && map.entries()[0].key.bytes().data() == body.data());
    CHECK(map.entries()[0].values.size() == 2);
    CHECK(map.entries()[0].values[0].is_view());
    CHECK(!map.entries()[0].values[1].is_view());
    CHECK(map.entries()[0].values[1] == "second long value-with-a-plus");
  }
  CHECK(memory.outstanding == 0);
}

void splitter_stays_exhausted() {
  CountingMemory memory;
  PairSplitter splitter("a=1&", &memory);
  CHECK(splitter.next_pair().has_value());
  CHECK(!splitter.next_pair().has_value());
  CHECK(!splitter.next_pair().has_value());
}

}  // namespace

// Every length around the word sizes, with a difference at every position
// and with the lengths apart by one.
void same_bytes_sees_every_difference() {
  bool all_right = true;
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::string a(size, 'k');
    all_right = all_right && quillform::scan::same_bytes(a, std::string(size, 'k'));
    all_right = all_right && !quillform::scan::same_bytes(a, std::string(size + 1, 'k'));
    for (std::size_t at = 0; at < size; ++at) {
      std::string b = a;
      b[at] = 'j';
      all_right = all_right && !quillform::scan::same_bytes(a, b);
    }
  }
  CHECK(all_right);
}

int main() {
  plain_components_are_views_and_cost_nothing();
  each_changing_step_allocates_only_what_it_needs();
  grouping_keeps_views_of_the_body_and_releases_everything();
  splitter_stays_exhausted();
  same_bytes_sees_every_difference();
  return native_check::report();
}
