#pragma once
// The kernels behind measure_utf8 and widen_utf8, one set per level. A wide
// kernel handles what its blocks cover and reports how far it got, always
// at a character boundary; the reference widening finishes from there.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/utf8_widen.hpp"

namespace quillform::utf8_widen_kernels {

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

// The shape of `text[at:]`, one byte at a time, added to `shape`.
Utf8Shape measure_from(std::string_view text, std::size_t at, Utf8Shape shape);

#if defined(__x86_64__)
Utf8Shape measure_avx2(std::string_view text);
Progress widen_avx2(std::string_view text, std::uint8_t* out);
Progress widen_avx2(std::string_view text, std::uint16_t* out);
Progress widen_avx2(std::string_view text, std::uint32_t* out);
#endif

}  // namespace quillform::utf8_widen_kernels
