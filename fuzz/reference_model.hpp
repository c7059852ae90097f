#pragma once
// A plain reference of splitting, decoding and grouping, written for
// clarity rather than speed and sharing no code with the core. The fuzz
// targets compare the core's results with it byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillform::fuzz {

// '+' to space, then percent escapes, then UTF-8 with one U+FFFD per maximal
// ill-formed subpart.
std::string reference_decode(std::string_view raw);

struct ReferenceEntry {
  std::string key;
  std::vector<std::string> values;
};

// The decoded pairs of the body, grouped by key in order of first appearance.
std::vector<ReferenceEntry> reference_group(std::string_view body);

// One step of a key path: an index when `index` is set, else a key.
struct ReferenceStep {
  std::optional<std::uint64_t> index;
  std::string key;
};

// The steps that `key` spells with brackets.
std::vector<ReferenceStep> reference_key_path(std::string_view key);

}  // namespace quillform::fuzz
