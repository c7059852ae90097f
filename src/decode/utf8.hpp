#pragma once
// UTF-8 validation and repair. `valid_utf8_prefix` is the fast check: it
// reports how many leading bytes form complete, well-formed characters.
// `append_utf8_with_replacement` is the simple reference that finishes the
// job from any point, replacing each maximal ill-formed subpart by U+FFFD.

#include <cstddef>
#include <string_view>

#include <memory_resource>

#include "decode/text.hpp"

namespace quillform {

std::size_t valid_utf8_prefix(std::string_view bytes);

// What one look at a text tells: how many leading bytes are well-formed, and
// whether the whole text is ASCII (which makes it well-formed as well).
struct Utf8Scan {
  std::size_t valid;
  bool ascii;
};
Utf8Scan scan_utf8(std::string_view bytes);

// `bytes` as well-formed UTF-8, given that its first `valid` bytes are: a new
// string whose capacity starts at the input's length and grows only for
// replacements that are wider than what they replace.
String repair_utf8(std::string_view bytes, std::size_t valid, std::pmr::memory_resource* memory);

// Appends `bytes` to `out` as well-formed UTF-8.
void append_utf8_with_replacement(std::string_view bytes, String& out);

}  // namespace quillform
