// Fuzzes the whole Python-free pipeline: splitting, decoding, grouping and
// the nested build. Checks that every text is well-formed UTF-8, that every
// view lies inside the body, that the grouped map holds each key once, in
// order of first appearance, with exactly the reference values, that every
// allocation goes through the memory resource, and that all of it is handed
// back, also when one allocation is refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "decode/pair_splitter.hpp"
#include "fuzz_support.hpp"
#include "grouped/grouped_map.hpp"
#include "reference_model.hpp"

namespace fz = quillform::fuzz;

namespace {

void check_text(const quillform::Text& text, std::string_view body) {
  FUZZ_REQUIRE(fz::well_formed_utf8(text.bytes()));
  if (text.is_view()) FUZZ_REQUIRE(fz::lies_inside(text.bytes(), body));
}

void check_splitting(std::string_view body, fz::CountingMemory& memory) {
  const fz::EscapeWatch watch;
  quillform::PairSplitter splitter(body, &memory);
  while (std::optional<quillform::FormPair> pair = splitter.next_pair()) {
    const fz::Unwatched checking;
    check_text(pair->key, body);
    check_text(pair->value, body);
  }
  FUZZ_REQUIRE(!splitter.next_pair().has_value());
  FUZZ_REQUIRE(watch.escaped() == 0);
}

void check_grouping(std::string_view body, const std::vector<fz::ReferenceEntry>& expected,
                    fz::CountingMemory& memory) {
  const fz::EscapeWatch watch;
  const quillform::GroupedMap map = quillform::group_pairs(body, &memory);
  FUZZ_REQUIRE(watch.escaped() == 0);

  const fz::Unwatched checking;
  const auto entries = map.entries();
  FUZZ_REQUIRE(entries.size() == expected.size());
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FUZZ_REQUIRE(seen.insert(entries[i].key).second);
    FUZZ_REQUIRE(fz::well_formed_utf8(entries[i].key));
    FUZZ_REQUIRE(std::string_view(entries[i].key) == expected[i].key);
    FUZZ_REQUIRE(!entries[i].values.empty());
    FUZZ_REQUIRE(entries[i].values.size() == expected[i].values.size());
    for (std::size_t v = 0; v < entries[i].values.size(); ++v) {
      FUZZ_REQUIRE(std::string_view(entries[i].values[v]) == expected[i].values[v]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fz::install_once();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<fz::ReferenceEntry> expected = fz::reference_group(body);

  fz::run_with_one_refusal(body, [&](fz::CountingMemory& memory) { check_splitting(body, memory); });
  fz::run_with_one_refusal(body, [&](fz::CountingMemory& memory) {
    check_grouping(body, expected, memory);
  });
  return 0;
}
