// The AVX2 kernels of measuring and widening UTF-8, compiled for AVX2 with a
// function attribute and run only where best_simd_level() found it.
//
// Widening takes 64 bytes of ASCII at a time whole, and 16 within other
// text. Elsewhere it looks at a window of twelve bytes: the mask of the bytes that end a character picks a
// step of the table (decode/utf8_widen_tables.hpp), whose byte shuffle moves
// the first characters' bytes into 16- or 32-bit slots; masks and shifts
// then join each slot's bits into its character. The kernel stops while at
// least 32 bytes are left, so that each full register it stores holds
// characters only: every character takes four bytes or fewer.

#include <cstddef>

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <string_view>

#include "decode/utf8_widen_kernels.hpp"
#include "decode/utf8_widen_tables.hpp"

#define QUILLFORM_AVX2 __attribute__((target("avx2,popcnt")))

namespace quillform::utf8_widen_kernels {
namespace {

using utf8_widen_tables::kTables;
using utf8_widen_tables::Step;

// The characters of one step, in 16-bit slots (the two-byte form) or in
// 32-bit slots (the others).
QUILLFORM_AVX2 inline __m128i two_byte_characters(__m128i slots) {
  const __m128i last = _mm_and_si128(slots, _mm_set1_epi16(0x007F));
  const __m128i lead = _mm_and_si128(slots, _mm_set1_epi16(0x1F00));
  return _mm_or_si128(last, _mm_srli_epi16(lead, 2));
}

QUILLFORM_AVX2 inline __m128i three_byte_characters(__m128i slots) {
  const __m128i last = _mm_and_si128(slots, _mm_set1_epi32(0x7F));
  const __m128i middle = _mm_and_si128(slots, _mm_set1_epi32(0x3F00));
  const __m128i lead = _mm_and_si128(slots, _mm_set1_epi32(0x0F0000));
  return _mm_or_si128(last, _mm_or_si128(_mm_srli_epi32(middle, 2), _mm_srli_epi32(lead, 4)));
}

QUILLFORM_AVX2 inline __m128i four_byte_characters(__m128i slots) {
  // The third byte from the end is the lead of a three-byte character or a
  // continuation of a four-byte one; a lead has bit 6 set, and with it
  // cleared its bits 5 and 4 go (1110xxxx becomes 10xxxx under the mask, so
  // bit 5 is cleared by bit 6 shifted onto it).
  const __m128i lead_bit = _mm_and_si128(_mm_srli_epi32(slots, 1), _mm_set1_epi32(0x200000));
  slots = _mm_andnot_si128(lead_bit, slots);
  const __m128i last = _mm_and_si128(slots, _mm_set1_epi32(0x7F));
  const __m128i second = _mm_and_si128(slots, _mm_set1_epi32(0x3F00));
  const __m128i third = _mm_and_si128(slots, _mm_set1_epi32(0x3F0000));
  const __m128i lead = _mm_and_si128(slots, _mm_set1_epi32(0x07000000));
  return _mm_or_si128(_mm_or_si128(last, _mm_srli_epi32(second, 2)),
                      _mm_or_si128(_mm_srli_epi32(third, 4), _mm_srli_epi32(lead, 6)));
}

// Sixteen or thirty-two bytes of ASCII, widened.
QUILLFORM_AVX2 inline void store_ascii(__m256i block, std::uint8_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
}
QUILLFORM_AVX2 inline void store_ascii(__m256i block, std::uint16_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(block)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(block, 1)));
}
QUILLFORM_AVX2 inline void store_ascii(__m256i block, std::uint32_t* out) {
  const __m128i low = _mm256_castsi256_si128(block);
  const __m128i high = _mm256_extracti128_si256(block, 1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi32(low));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_cvtepu8_epi32(high));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)));
}
QUILLFORM_AVX2 inline void store_ascii(__m128i block, std::uint8_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
}
QUILLFORM_AVX2 inline void store_ascii(__m128i block, std::uint16_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(block));
}
QUILLFORM_AVX2 inline void store_ascii(__m128i block, std::uint32_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi32(block));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_cvtepu8_epi32(_mm_srli_si128(block, 8)));
}

// The characters of one step, stored: eight in 16-bit slots, four in 32-bit
// ones. A text whose widest character fits a byte takes only two-byte steps.
// Otherwise both readings of the slots are made and the step's form picks
// one without a branch: in mixed text the forms alternate at random. Each
// store may write eight units, some past the step's characters, which the
// next steps overwrite; the kernel's bounds leave room for them.
QUILLFORM_AVX2 inline void store_step(__m128i slots, __m128i, std::uint8_t* out) {
  const __m128i characters = two_byte_characters(slots);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(characters, characters));
}
QUILLFORM_AVX2 inline void store_step(__m128i slots, __m128i wide, std::uint16_t* out) {
  const __m128i three = three_byte_characters(slots);
  const __m128i characters = _mm_blendv_epi8(two_byte_characters(slots), _mm_packus_epi32(three, three), wide);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), characters);
}
QUILLFORM_AVX2 inline void store_step(__m128i slots, __m128i wide, std::uint32_t* out) {
  // The four-byte reading is right for every character of up to four bytes.
  const __m256i characters =
      _mm256_blendv_epi8(_mm256_cvtepu16_epi32(two_byte_characters(slots)),
                         _mm256_castsi128_si256(four_byte_characters(slots)), _mm256_castsi128_si256(wide));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), characters);
}

// Marks of 64 bytes, one bit per byte: those of 0x80 and above, and those
// that start a character (all but the continuations, 80..BF).
struct Marks {
  std::uint64_t high;
  std::uint64_t starts;
};

QUILLFORM_AVX2 inline std::uint64_t bits_of(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

QUILLFORM_AVX2 inline Marks marks_of(const char* data) {
  // Signed, the bytes above -65 start a character (ASCII and lead bytes).
  const __m256i continuation_limit = _mm256_set1_epi8(-65);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
  return {bits_of(low) | bits_of(high) << 32,
          bits_of(_mm256_cmpgt_epi8(low, continuation_limit)) | bits_of(_mm256_cmpgt_epi8(high, continuation_limit)) << 32};
}

template <class Unit>
QUILLFORM_AVX2 inline Progress widen(std::string_view text, Unit* out) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t at = 0;
  std::size_t written = 0;
  // The marks of 64 bytes from `at` are found at once, and the steps taken
  // with them while their window lies within those bytes: the next step
  // then waits only for a shift of the marks and a look in the table, not
  // for the bytes of the text.
  while (at + 64 <= size) {
    const std::size_t base = at;
    const Marks marks = marks_of(data + base);
    if (marks.high == 0) {
      store_ascii(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base)), out + written);
      store_ascii(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base + 32)), out + written + 32);
      at += 64;
      written += 64;
      continue;
    }
    // A window's mask reads the start mark of the byte after it: twelve
    // bytes and one more must lie within the 64. The text's last 32 bytes
    // stay for the reference, so each store holds characters only.
    while (at - base <= 64 - utf8_widen_tables::kWindow - 1 && at + 32 <= size) {
      const std::size_t offset = at - base;
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      if (offset <= 48 && ((marks.high >> offset) & 0xFFFF) == 0) {
        store_ascii(block, out + written);
        at += 16;
        written += 16;
        continue;
      }
      // Byte i ends a character when byte i + 1 starts one.
      const Step step = kTables.steps[(marks.starts >> (offset + 1)) & ((1u << utf8_widen_tables::kWindow) - 1)];
      if (utf8_widen_tables::step_characters(step) == 0) return {at, written};
      const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(
          reinterpret_cast<const char*>(kTables.shuffles.data()) + utf8_widen_tables::step_shuffle_offset(step)));
      const __m128i wide = _mm_set1_epi8(utf8_widen_tables::step_is_wide(step) ? -1 : 0);
      store_step(_mm_shuffle_epi8(block, shuffle), wide, out + written);
      at += utf8_widen_tables::step_bytes(step);
      written += utf8_widen_tables::step_characters(step);
    }
    if (at + 32 > size) break;
  }
  return {at, written};
}

}  // namespace

QUILLFORM_AVX2 Utf8Shape measure_avx2(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  // Signed, the continuation bytes are the ones below -64.
  const __m256i below = _mm256_set1_epi8(-64);
  __m256i largest = _mm256_setzero_si256();
  std::size_t continuations = 0;
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    largest = _mm256_max_epu8(largest, block);
    const auto marks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(below, block)));
    continuations += static_cast<std::size_t>(__builtin_popcount(marks));
  }
  __m128i lanes = _mm_max_epu8(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
  lanes = _mm_max_epu8(lanes, _mm_srli_si128(lanes, 8));
  lanes = _mm_max_epu8(lanes, _mm_srli_si128(lanes, 4));
  lanes = _mm_max_epu8(lanes, _mm_srli_si128(lanes, 2));
  lanes = _mm_max_epu8(lanes, _mm_srli_si128(lanes, 1));
  const unsigned top = static_cast<unsigned>(_mm_cvtsi128_si32(lanes)) & 0xFF;
  // The blocks' shape, with the largest byte standing in for its character.
  const std::uint32_t widest = top < 0x80 ? 0x7F : top < 0xC4 ? 0xFF : top < 0xF0 ? 0xFFFF : 0x10FFFF;
  return measure_from(text, at, Utf8Shape{at - continuations, widest});
}

QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint8_t* out) { return widen(text, out); }
QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint16_t* out) { return widen(text, out); }
QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint32_t* out) { return widen(text, out); }

}  // namespace quillform::utf8_widen_kernels

#endif  // defined(__x86_64__)
