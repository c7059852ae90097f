// The AVX2 kernels of percent-decoding, 32 bytes at a time. Compiled for AVX2
// with a function attribute, so the rest of the build stays portable; they
// run only where the kernel table put them, on processors with AVX2.
//
// Escapes never overlap: the two bytes after a '%' that starts one are
// hexadecimal digits, never '%' themselves. So every escape of a block is
// found at once, as a '%' followed by two digits, with no need to decode
// from left to right. A block is then decoded in place (an escape's byte
// replaces its '%', '+' becomes a space) and its kept bytes (all but the
// digits of the escapes) are packed together.

#include <cstddef>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "decode/byte_scan.hpp"
#include "decode/percent_decode_kernels.hpp"
#include "decode/x86/avx2_target.hpp"
#include "decode/x86/pack_bytes.hpp"

namespace quillform::percent_kernels {
namespace {

using pack_bytes::pack_lane;

// Nibble tables, one entry per high and per low nibble of a byte. The high
// nibble's entry, added to the byte, gives a digit's value (0xD0 for the
// row of "0".."9", 0xC9 for "A".."F", 0xA9 for "a".."f"). The low nibble's
// entry, taken from it with unsigned saturation, leaves the top bit set
// only for a digit: 0 for the columns of 1 to 6, which letters and digits
// fill, 0x50 for those of 0, 7, 8 and 9, which only digits fill (0xD0 -
// 0x50 keeps the bit, 0xC9 - 0x50 and 0xA9 - 0x50 do not), 0xFF for the
// rest; every other row's entry is zero. So one shuffle of the high nibble
// gives both the digit's class and its value, and the class is the top bit
// that the masks, blends and compares below read directly: shuffles share
// one port with the packing on many processors.
QUILLFORM_AVX2 inline __m256i nibble_table(const std::array<char, 16>& entries) {
  const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data()));
  return _mm256_broadcastsi128_si256(lane);
}
constexpr std::array<char, 16> kHighEntries = {
    0, 0, 0, static_cast<char>(0xD0), static_cast<char>(0xC9), 0, static_cast<char>(0xA9), 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<char, 16> kLowEntries = {
    0x50, 0, 0, 0, 0, 0, 0, 0x50, 0x50, 0x50, static_cast<char>(0xFF), static_cast<char>(0xFF),
    static_cast<char>(0xFF), static_cast<char>(0xFF), static_cast<char>(0xFF), static_cast<char>(0xFF)};

// Of each byte: the top bit of `kind` set where it is a hexadecimal digit,
// and then the digit's value in `value`.
struct HexDigits {
  __m256i kind;
  __m256i value;
};

struct HexDigits16 {
  __m128i kind;
  __m128i value;
};

struct Tables {
  __m256i high, low;
  QUILLFORM_AVX2 Tables() : high(nibble_table(kHighEntries)), low(nibble_table(kLowEntries)) {}
};

// The low nibble's entry is looked up by the byte itself: a shuffle takes
// the low four bits of its index, and gives zero for an index of 0x80 or
// above, where the high nibble's entry is zero too and so is the class.
QUILLFORM_AVX2 inline HexDigits hex_digits(__m256i block, const Tables& tables) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_shuffle_epi8(tables.high, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble));
  return {_mm256_subs_epu8(high, _mm256_shuffle_epi8(tables.low, block)), _mm256_add_epi8(block, high)};
}

// The same for sixteen bytes, with the lower lane of the tables.
QUILLFORM_AVX2 inline HexDigits16 hex_digits(__m128i block, const Tables& tables) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high =
      _mm_shuffle_epi8(_mm256_castsi256_si128(tables.high), _mm_and_si128(_mm_srli_epi16(block, 4), nibble));
  return {_mm_subs_epu8(high, _mm_shuffle_epi8(_mm256_castsi256_si128(tables.low), block)), _mm_add_epi8(block, high)};
}

// Where two bytes in a row are both hexadecimal digits: the top bit of both
// classes is set (only the top bit of the result counts).
QUILLFORM_AVX2 inline __m256i both_digits(const HexDigits& first, const HexDigits& second) {
  return _mm256_and_si256(first.kind, second.kind);
}
QUILLFORM_AVX2 inline __m128i both_digits(const HexDigits16& first, const HexDigits16& second) {
  return _mm_and_si128(first.kind, second.kind);
}

// The digits that the escapes marked in `escapes` drop, the two after each
// '%'. Escapes are at least three bytes apart, so the masks shifted by one
// and by two never share a bit and their union is the mask times six; in 64
// bits, what falls past the block's end is the next block's carried digits.
inline std::uint64_t escape_digits(unsigned escapes) { return std::uint64_t{escapes} * 6; }

// The byte of each escape from its two digits: the high digit's value
// shifted into the upper nibble (what crosses into the neighbouring byte,
// from the '%' before it, masked off), the low one's, already no more than
// 15, in the lower.
QUILLFORM_AVX2 inline __m256i escape_bytes(const HexDigits& high, const HexDigits& low) {
  const __m256i upper = _mm256_set1_epi8(static_cast<char>(0xF0));
  return _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(high.value, 4), upper), low.value);
}
QUILLFORM_AVX2 inline __m128i escape_bytes(const HexDigits16& high, const HexDigits16& low) {
  const __m128i upper = _mm_set1_epi8(static_cast<char>(0xF0));
  return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(high.value, 4), upper), low.value);
}

QUILLFORM_AVX2 inline __m256i load(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

QUILLFORM_AVX2 inline unsigned marks(__m256i block) { return static_cast<unsigned>(_mm256_movemask_epi8(block)); }

QUILLFORM_AVX2 inline __m128i load16(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Decodes the sixteen bytes at `data` (with the two after them readable) as
// one block of the kernel below does, for the texts too short for a whole
// block of 32 and for the last sixteen bytes of a longer one. `carried`
// marks the digits at its start that belong to an escape before it, and
// comes out marking those of the next sixteen bytes.
QUILLFORM_AVX2 inline char* decode_sixteen(const char* data, const Tables& tables, unsigned& carried, char* write) {
  const __m128i block = load16(data);
  const __m128i plus = _mm_cmpeq_epi8(block, _mm_set1_epi8('+'));
  const __m128i percent = _mm_cmpeq_epi8(block, _mm_set1_epi8('%'));
  const __m128i spaced = _mm_blendv_epi8(block, _mm_set1_epi8(' '), plus);
  if ((static_cast<unsigned>(_mm_movemask_epi8(percent)) | carried) == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(write), spaced);
    return write + 16;
  }
  const HexDigits16 next = hex_digits(load16(data + 1), tables);
  const HexDigits16 after = hex_digits(load16(data + 2), tables);
  const __m128i escape = _mm_and_si128(both_digits(next, after), percent);
  const __m128i decoded = _mm_blendv_epi8(spaced, escape_bytes(next, after), escape);
  const auto escapes = static_cast<unsigned>(_mm_movemask_epi8(escape));
  const std::uint64_t digits = escape_digits(escapes);
  const unsigned keep = ~(static_cast<unsigned>(digits) | carried) & 0xFFFFu;
  carried = static_cast<unsigned>(digits >> 16);
  return pack_lane(decoded, keep, write);
}

}  // namespace

QUILLFORM_AVX2 std::size_t first_change_avx2(const char* data, std::size_t size) {
  const Tables tables;
  std::size_t at = 0;
  // Each block reads two bytes past its own for the digits of its escapes.
  for (; at + 34 <= size; at += 32) {
    const __m256i block = load(data + at);
    const unsigned plus = marks(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('+')));
    const unsigned percent = marks(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('%')));
    if ((plus | percent) == 0) continue;
    const HexDigits next = hex_digits(load(data + at + 1), tables);
    const HexDigits after = hex_digits(load(data + at + 2), tables);
    const unsigned escapes = percent & marks(both_digits(next, after));
    const unsigned change = plus | escapes;
    if (change != 0) return at + static_cast<std::size_t>(bits::trailing_zeros(change));
  }
  return first_change_from(data, size, at);
}

namespace {

// The largest of `size` bytes, taken unsigned.
QUILLFORM_AVX2 inline unsigned largest_of(const char* data, std::size_t size) {
  __m256i largest = _mm256_setzero_si256();
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) largest = _mm256_max_epu8(largest, load(data + at));
  unsigned top = avx2::largest_byte(largest);
  for (; at < size; ++at) top = std::max<unsigned>(top, static_cast<unsigned char>(data[at]));
  return top;
}

// The decoding, and with `kLargest` the largest byte it wrote: the blocks
// take it from their registers, where the digits of escapes, which the
// packing drops, are ASCII and never the largest; the bytes in front of
// the first change and those of the last steps are read again.
template <bool kLargest>
QUILLFORM_AVX2 inline DecodedBytes decode(const char* data, std::size_t size, std::size_t first, char* out) {
  const Tables tables;
  scan::copy_bytes(out, data, first);
  char* write = out + first;
  std::size_t at = first;
  __m256i largest = _mm256_setzero_si256();
  // The digits at the start of this block that belong to an escape of the
  // block before. Blocks start at fixed steps whatever their content, so
  // that the next loads never wait for this block's escapes to be known.
  unsigned carried = 0;
  // Blocks start below `stop`, as each reads 34 bytes. Computed once: the
  // bound written as `at + 34 <= size` kept `size` on the stack and was
  // computed again in every block.
  const std::size_t stop = size >= 34 ? size - 33 : 0;
  // The output never runs ahead of the input (write - out <= at), so the
  // 32 bytes stored for a block always fit in `out`. Unrolled twice, the
  // loop lays out a block with escapes as straight-line code, without the
  // jumps around it of the plain loop: text dense in escapes decodes some 7%
  // faster (measured on Zen 3), plain text as fast as before.
QUILLFORM_UNROLL_TWICE
  for (; at < stop; at += 32) {
    const __m256i block = load(data + at);
    const __m256i plus = _mm256_cmpeq_epi8(block, _mm256_set1_epi8('+'));
    const __m256i percent = _mm256_cmpeq_epi8(block, _mm256_set1_epi8('%'));
    const __m256i spaced = _mm256_blendv_epi8(block, _mm256_set1_epi8(' '), plus);
    if ((marks(percent) | carried) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(write), spaced);
      if constexpr (kLargest) largest = _mm256_max_epu8(largest, spaced);
      write += 32;
      continue;
    }
    const HexDigits next = hex_digits(load(data + at + 1), tables);
    const HexDigits after = hex_digits(load(data + at + 2), tables);
    const __m256i escape = _mm256_and_si256(both_digits(next, after), percent);
    const __m256i decoded = _mm256_blendv_epi8(spaced, escape_bytes(next, after), escape);
    if constexpr (kLargest) largest = _mm256_max_epu8(largest, decoded);
    const unsigned escapes = marks(escape);
    const std::uint64_t digits = escape_digits(escapes);
    const unsigned keep = ~(static_cast<unsigned>(digits) | carried);
    // An escape in the second to last byte has its last digit in the next
    // block, one in the last byte both.
    carried = static_cast<unsigned>(digits >> 32);
    write = pack_lane(_mm256_castsi256_si128(decoded), keep & 0xFFFF, write);
    write = pack_lane(_mm256_extracti128_si256(decoded, 1), keep >> 16, write);
  }
  char* const steps = write;
  if (at + kAvx2SixteenStep <= size) {
    write = decode_sixteen(data + at, tables, carried, write);
    at += 16;
  }
  at += static_cast<std::size_t>(bits::set_bits(carried));
  const char* const end = decode_from(data, size, at, write);
  if constexpr (!kLargest) return {static_cast<std::size_t>(end - out), 0};
  const unsigned top = std::max({avx2::largest_byte(largest), largest_of(out, first),
                                 largest_of(steps, static_cast<std::size_t>(end - steps))});
  return {static_cast<std::size_t>(end - out), top};
}

}  // namespace

QUILLFORM_AVX2 std::size_t percent_decode_avx2(const char* data, std::size_t size, std::size_t first, char* out) {
  return decode<false>(data, size, first, out).size;
}

QUILLFORM_AVX2 DecodedBytes percent_decode_largest_avx2(const char* data, std::size_t size, std::size_t first,
                                                        char* out) {
  return decode<true>(data, size, first, out);
}

}  // namespace quillform::percent_kernels

#endif  // defined(QUILLFORM_X86_64)
