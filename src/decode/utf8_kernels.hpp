#pragma once
// The kernels behind valid_utf8_prefix and scan_utf8, one set per level.
// The wide ones check whole blocks with the nibble-table method (each pair
// of neighbouring bytes looked up by three nibbles, plus the bytes that must
// follow a three- or four-byte lead) and skip blocks of ASCII. They only
// settle that a block is well-formed: when one is not, or for the last
// bytes, the portable check takes over from the last character boundary
// and finds the exact end of the well-formed prefix.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/cpu_features.hpp"
#include "decode/utf8.hpp"
#include "platform/compiler.hpp"

namespace quillform {

// The same as valid_utf8_prefix and scan_utf8 with the kernels of one level,
// whatever the length of the text; `level` must be one this processor runs.
std::size_t valid_utf8_prefix_with(SimdLevel level, std::string_view bytes);
Utf8Scan scan_utf8_with(SimdLevel level, std::string_view bytes);
Utf8MeasuredScan scan_measure_utf8_with(SimdLevel level, std::string_view bytes);
Utf8MeasuredScan scan_measure_narrow_utf8_with(SimdLevel level, std::string_view bytes);

namespace utf8_kernels {

std::size_t valid_prefix_portable(std::string_view bytes);
std::size_t ascii_prefix_portable(std::string_view bytes);

// The check of a text that holds no byte above C3, and so no character
// above U+00FF if it is well-formed: its count of characters, or
// kIllFormed when it is not well-formed. Such a text is well-formed when
// every continuation follows a lead (C2 or C3) and every lead is followed
// by one, and no byte is C0 or C1, which start nothing: a byte and the
// one before it tell, with no tables.
inline constexpr std::size_t kIllFormed = SIZE_MAX;
std::size_t narrow_characters_portable(std::string_view bytes);

// The well-formed prefix, given that the bytes before `at` are well-formed
// except perhaps for one last character that `at` cuts short.
std::size_t valid_prefix_from(std::string_view bytes, std::size_t at);

// A check that measured the blocks it passed: `valid` as valid_prefix
// gives it, and of the first `measured` bytes the characters that start in
// them and their largest byte. Past `measured`, the caller measures.
struct MeasuredPrefix {
  std::size_t valid;
  std::size_t measured;
  std::size_t characters;
  unsigned largest;
};

#if defined(QUILLFORM_X86_64)
MeasuredPrefix valid_prefix_measured_avx2(std::string_view bytes);
std::size_t valid_prefix_avx2(std::string_view bytes);
std::size_t narrow_characters_avx2(std::string_view bytes);
std::size_t ascii_prefix_avx2(std::string_view bytes);
std::size_t valid_prefix_avx512(std::string_view bytes);
std::size_t ascii_prefix_avx512(std::string_view bytes);
#endif

}  // namespace utf8_kernels
}  // namespace quillform
