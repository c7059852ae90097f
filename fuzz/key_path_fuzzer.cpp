// Fuzzes the key path parser: every key gives a path whose first step is a
// Key, equal step by step to the reference parse; the step texts together
// hold no more bytes than the key and are well-formed UTF-8 when the key is;
// every allocation goes through the memory resource and is handed back, also
// when one of them is refused. Read with a bound on its steps, a key gives
// the same steps up to one past the bound.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "nested/key_path.hpp"
#include "nested/nesting_limit.hpp"
#include "reference_model.hpp"

namespace fz = quillform::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fz::install_once();
  const std::string_view key(reinterpret_cast<const char*>(data), size);
  const bool key_is_text = fz::well_formed_utf8(key);
  const std::vector<fz::ReferenceStep> expected = fz::reference_key_path(key);

  fz::run_with_one_refusal(key, [&](fz::CountingMemory& memory) {
    const fz::EscapeWatch watch;
    const quillform::KeyPath path = quillform::parse_key_path(key, &memory);
    FUZZ_REQUIRE(watch.escaped() == 0);
    const fz::Unwatched checking;
    FUZZ_REQUIRE(!path.empty());
    FUZZ_REQUIRE(!path.front().is_index());
    FUZZ_REQUIRE(path.size() == expected.size());
    std::size_t text_bytes = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
      FUZZ_REQUIRE(path[i].is_index() == expected[i].index.has_value());
      if (path[i].is_index()) {
        FUZZ_REQUIRE(path[i].index_value() == *expected[i].index);
      } else {
        FUZZ_REQUIRE(path[i].key_text() == expected[i].key);
        FUZZ_REQUIRE(!key_is_text || fz::well_formed_utf8(path[i].key_text()));
        text_bytes += path[i].key_text().size();
      }
    }
    FUZZ_REQUIRE(text_bytes <= key.size());
  });
  // With a bound on the steps (small ones too, so that short inputs reach
  // it): within the bound the same path, past it a refusal with the steps
  // up to one past the bound read, and no more.
  for (const std::size_t max_steps : {std::size_t{1}, std::size_t{3}, quillform::kMaxKeyPathSteps}) {
    fz::run_with_one_refusal(key, [&](fz::CountingMemory& memory) {
      quillform::KeyPath path(&memory);
      const bool within = quillform::parse_key_path_within(key, max_steps, path);
      const fz::Unwatched checking;
      FUZZ_REQUIRE(within == (expected.size() <= max_steps));
      FUZZ_REQUIRE(path.size() == std::min(expected.size(), max_steps + 1));
      for (std::size_t i = 0; i < path.size(); ++i) {
        FUZZ_REQUIRE(path[i].is_index() == expected[i].index.has_value());
        if (!path[i].is_index()) FUZZ_REQUIRE(path[i].key_text() == expected[i].key);
      }
    });
  }
  return 0;
}
