#pragma once
// UTF-8 validation and repair. `valid_utf8_prefix` is the fast check: it
// reports how many leading bytes form complete, well-formed characters.
// The repair is the simple reference that finishes the job from any point,
// replacing each maximal ill-formed subpart by U+FFFD.

#include <cstddef>
#include <string_view>

namespace quillform {

std::size_t valid_utf8_prefix(std::string_view bytes);

// What one look at a text tells: how many leading bytes are well-formed, and
// whether the whole text is ASCII (which makes it well-formed as well).
struct Utf8Scan {
  std::size_t valid;
  bool ascii;
};
Utf8Scan scan_utf8(std::string_view bytes);

// The repair of `bytes`, given that its first `valid` bytes are well-formed:
// each maximal ill-formed subpart becomes U+FFFD. `repaired_size` is the
// length of the result and `write_repaired` writes it to `out`, which must
// have room for that many bytes, and returns the end of what it wrote.
std::size_t repaired_size(std::string_view bytes, std::size_t valid);
char* write_repaired(std::string_view bytes, std::size_t valid, char* out);

}  // namespace quillform
