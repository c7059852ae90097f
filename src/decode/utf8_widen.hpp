#pragma once
// From well-formed UTF-8 to fixed-width characters, for strings stored one,
// two or four bytes per character. `measure_utf8` tells how many characters
// a text holds and how wide the widest of them is; `widen_utf8` then writes
// every character, in the width the caller chose from that, into a buffer
// the caller provides (a string's own storage). Both look at well-formed
// text only: the decoder has checked or repaired it before.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/cpu_features.hpp"

namespace quillform {

// A byte that continues a UTF-8 character (10xxxxxx).
constexpr bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character count of a text, and the widest character it holds,
// rounded up to the largest of its storage width: 0x7F (ASCII), 0xFF (one
// byte), 0xFFFF (two bytes) or 0x10FFFF (four bytes).
struct Utf8Shape {
  std::size_t characters;
  std::uint32_t widest;
};

Utf8Shape measure_utf8(std::string_view well_formed);

// Writes the characters of `well_formed` to `out`, which has room for
// exactly as many characters as measure_utf8 counts. Every character must
// fit the unit: one byte for a text whose widest is at most 0xFF, two for
// 0xFFFF, four for any. Nothing is written past the last character.
void widen_utf8(std::string_view well_formed, std::uint8_t* out);
void widen_utf8(std::string_view well_formed, std::uint16_t* out);
void widen_utf8(std::string_view well_formed, std::uint32_t* out);

// The same with the kernels of one level, whatever the length of the text;
// `level` must be one this processor runs. The calls above take the
// kernels that the kernel table chose for texts of their length.
Utf8Shape measure_utf8_with(SimdLevel level, std::string_view well_formed);
void widen_utf8_with(SimdLevel level, std::string_view well_formed, std::uint8_t* out);
void widen_utf8_with(SimdLevel level, std::string_view well_formed, std::uint16_t* out);
void widen_utf8_with(SimdLevel level, std::string_view well_formed, std::uint32_t* out);

}  // namespace quillform
