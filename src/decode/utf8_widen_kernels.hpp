#pragma once
// The kernels behind measure_utf8 and widen_utf8, one set per level. A wide
// kernel handles what its blocks cover and reports how far it got, always
// at a character boundary; the reference widening finishes from there.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/utf8_widen.hpp"
#include "platform/compiler.hpp"

namespace quillform::utf8_widen_kernels {

// The storage width that holds the character a byte leads: continuation
// bytes (80..BF) lie below every lead of a non-ASCII character, so the
// largest byte of a text tells its widest character. C2 and C3 lead
// U+0080..U+00FF, C4..EF the rest of the plane, F0..F4 the planes above.
constexpr std::uint32_t widest_for(unsigned largest_byte) {
  if (largest_byte < 0x80) return 0x7F;
  if (largest_byte < 0xC4) return 0xFF;
  if (largest_byte < 0xF0) return 0xFFFF;
  return 0x10FFFF;
}

// How far a kernel got: bytes read and characters written.
struct Progress {
  std::size_t bytes;
  std::size_t characters;
};

// The reference: one character at a time from byte `at` on, which starts a
// character. Returns the end of what it wrote.
std::uint8_t* widen_from(std::string_view text, std::size_t at, std::uint8_t* out);
std::uint16_t* widen_from(std::string_view text, std::size_t at, std::uint16_t* out);
std::uint32_t* widen_from(std::string_view text, std::size_t at, std::uint32_t* out);

// The portable kernels, as the kernel table holds them: the widening of
// the whole text.
Utf8Shape measure_portable(std::string_view text);
Progress widen_portable(std::string_view text, std::uint8_t* out);
Progress widen_portable(std::string_view text, std::uint16_t* out);
Progress widen_portable(std::string_view text, std::uint32_t* out);

// The shape of `text[at:]`, one byte at a time, added to `shape`.
Utf8Shape measure_from(std::string_view text, std::size_t at, Utf8Shape shape);

#if defined(QUILLFORM_X86_64)
Utf8Shape measure_avx2(std::string_view text);
Progress widen_avx2(std::string_view text, std::uint8_t* out);
Progress widen_avx2(std::string_view text, std::uint16_t* out);
Progress widen_avx2(std::string_view text, std::uint32_t* out);
#endif

}  // namespace quillform::utf8_widen_kernels
