#include "nested/white_space.hpp"

#include <cstddef>

namespace quillform {
namespace {

unsigned char byte_at(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

// The byte length of the White_Space character that starts at `at`, or 0.
// Only the encodings of the set are recognised; any other character, and
// so any other lead byte, ends the run.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  const std::size_t left = text.size() - at;
  const unsigned char b0 = byte_at(text, at);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  if (b0 == 0xC2 && left >= 2) {
    const unsigned char b1 = byte_at(text, at + 1);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if (left < 3 || (b0 != 0xE1 && b0 != 0xE2 && b0 != 0xE3)) return 0;
  const unsigned char b1 = byte_at(text, at + 1);
  const unsigned char b2 = byte_at(text, at + 2);
  switch (b0) {
    case 0xE1:  // U+1680
      return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
    case 0xE2:
      // U+2000..U+200A, U+2028, U+2029, U+202F
      if (b1 == 0x80) return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
      // U+205F
      return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;
    default:  // 0xE3: U+3000
      return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
  }
}

// The byte length of the White_Space character that ends at `end`, or 0.
// In valid UTF-8 a lead byte is never a continuation byte, so a suffix that
// spells one of the encodings is that character.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    const unsigned char lead = byte_at(text, end - length);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    return white_space_at(text.substr(0, end), end - length) == length ? length : 0;
  }
  return 0;
}

// A visible ASCII character (no White_Space, and a whole character).
bool visible_ascii(unsigned char byte) { return byte > 0x20 && byte < 0x7F; }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // Most values begin and end with a visible ASCII character: nothing to trim.
  if (text.empty() || (visible_ascii(byte_at(text, 0)) && visible_ascii(byte_at(text, text.size() - 1)))) {
    return text;
  }
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = white_space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t length = white_space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quillform
