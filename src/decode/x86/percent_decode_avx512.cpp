// The AVX-512 kernels of percent-decoding, 64 bytes at a time, the same way
// as the AVX2 ones (every escape of a block found at once, since escapes
// never overlap; the block decoded in place, then its kept bytes packed),
// with VBMI's byte permutes for the digit values and VBMI2's compress for
// the packing. Masked loads and stores handle the last block, so nothing
// is read or written past either end.

#include <cstddef>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "decode/byte_scan.hpp"
#include "decode/percent_decode_kernels.hpp"
#include "decode/x86/avx2_target.hpp"

namespace quillform::percent_kernels {
namespace {

// The value of each hexadecimal digit among the first 128 bytes, and 0x80
// for every other byte.
constexpr std::array<unsigned char, 128> kDigitValues = [] {
  std::array<unsigned char, 128> table{};
  for (int byte = 0; byte < 128; ++byte) {
    table[byte] = 0x80;
    if (byte >= '0' && byte <= '9') table[byte] = static_cast<unsigned char>(byte - '0');
    if (byte >= 'A' && byte <= 'F') table[byte] = static_cast<unsigned char>(byte - 'A' + 10);
    if (byte >= 'a' && byte <= 'f') table[byte] = static_cast<unsigned char>(byte - 'a' + 10);
  }
  return table;
}();

// The first `count` lanes, all of them from 64 on.
inline __mmask64 first_lanes(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// One block of 64 positions from `at`, with the two bytes that follow each
// position, zero past the end of the text.
struct Block {
  __m512i bytes, next, after;
};

QUILLFORM_AVX512 inline Block load_block(const char* data, std::size_t size, std::size_t at) {
  const std::size_t left = size - at;
  if (left >= 66) {
    return {_mm512_loadu_si512(data + at), _mm512_loadu_si512(data + at + 1), _mm512_loadu_si512(data + at + 2)};
  }
  const __m512i after = left >= 2 ? _mm512_maskz_loadu_epi8(first_lanes(left - 2), data + at + 2) : _mm512_setzero_si512();
  return {_mm512_maskz_loadu_epi8(first_lanes(left), data + at),
          _mm512_maskz_loadu_epi8(first_lanes(left - 1), data + at + 1), after};
}

struct Digits {
  __m512i low, high;  // kDigitValues in two registers
  QUILLFORM_AVX512 Digits()
      : low(_mm512_loadu_si512(kDigitValues.data())), high(_mm512_loadu_si512(kDigitValues.data() + 64)) {}
};

// The digit value of each byte (its low seven bits index the table), and
// the lanes where the byte is a digit: neither the table nor the byte has
// its high bit set.
QUILLFORM_AVX512 inline __m512i digit_values(__m512i bytes, const Digits& digits) {
  return _mm512_permutex2var_epi8(digits.low, bytes, digits.high);
}
QUILLFORM_AVX512 inline __mmask64 digit_lanes(__m512i bytes, __m512i values) {
  return _mm512_testn_epi8_mask(_mm512_or_si512(bytes, values), _mm512_set1_epi8(static_cast<char>(0x80)));
}

}  // namespace

QUILLFORM_AVX512 std::size_t first_change_avx512(const char* data, std::size_t size) {
  const Digits digits;
  for (std::size_t at = 0; at < size; at += 64) {
    const Block block = load_block(data, size, at);
    const __mmask64 plus = _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8('+'));
    const __mmask64 percent = _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8('%'));
    if ((plus | percent) == 0) continue;
    const __mmask64 escapes = percent & digit_lanes(block.next, digit_values(block.next, digits)) &
                              digit_lanes(block.after, digit_values(block.after, digits));
    const __mmask64 change = plus | escapes;
    if (change != 0) return at + static_cast<std::size_t>(bits::trailing_zeros(change));
  }
  return size;
}

QUILLFORM_AVX512 std::size_t percent_decode_avx512(const char* data, std::size_t size, std::size_t first,
                                                   char* out) {
  const Digits digits;
  scan::copy_bytes(out, data, first);
  char* write = out + first;
  // The digits at the start of this block that belong to an escape of the
  // block before. Blocks start at fixed steps whatever their content, so
  // that the next loads never wait for this block's escapes to be known.
  __mmask64 carried = 0;
  for (std::size_t at = first; at < size; at += 64) {
    const Block block = load_block(data, size, at);
    const __mmask64 plus = _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8('+'));
    const __m512i spaced = _mm512_mask_mov_epi8(block.bytes, plus, _mm512_set1_epi8(' '));
    const __mmask64 percent = _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8('%'));
    if ((percent | carried) == 0 && size - at >= 64) {
      _mm512_storeu_si512(write, spaced);
      write += 64;
      continue;
    }
    const __m512i high = digit_values(block.next, digits);
    const __m512i low = digit_values(block.after, digits);
    const __mmask64 escapes = percent & digit_lanes(block.next, high) & digit_lanes(block.after, low);
    // The shift moves each high digit into its upper nibble; what crosses
    // into the neighbouring byte is masked off.
    const __m512i value = _mm512_or_si512(
        _mm512_and_si512(_mm512_slli_epi16(high, 4), _mm512_set1_epi8(static_cast<char>(0xF0))), low);
    const __m512i decoded = _mm512_mask_mov_epi8(spaced, escapes, value);
    const __mmask64 keep = first_lanes(size - at) & ~(escapes << 1) & ~(escapes << 2) & ~carried;
    const __m512i packed = _mm512_maskz_compress_epi8(keep, decoded);
    const auto count = static_cast<std::size_t>(bits::set_bits(keep));
    // The output never runs ahead of the input (write - out <= at), so a
    // whole block fits wherever the input holds 64 more bytes.
    if (size - at >= 64) {
      _mm512_storeu_si512(write, packed);
    } else {
      _mm512_mask_storeu_epi8(write, first_lanes(count), packed);
    }
    write += count;
    // An escape in the second to last lane has its last digit in the next
    // block, one in the last lane both.
    const __mmask64 last_two = escapes >> 62;
    carried = last_two | last_two >> 1;
  }
  return static_cast<std::size_t>(write - out);
}

// The decoding, then its output read again for the largest byte, 64 bytes
// at a time.
QUILLFORM_AVX512 DecodedBytes percent_decode_largest_avx512(const char* data, std::size_t size, std::size_t first,
                                                            char* out) {
  const std::size_t decoded = percent_decode_avx512(data, size, first, out);
  __m512i largest = _mm512_setzero_si512();
  std::size_t at = 0;
  for (; at + 64 <= decoded; at += 64) largest = _mm512_max_epu8(largest, _mm512_loadu_si512(out + at));
  largest = _mm512_max_epu8(largest, _mm512_maskz_loadu_epi8(first_lanes(decoded - at), out + at));
  // Reduced through memory, once: the register's halves by loads.
  alignas(64) char lanes[64];
  _mm512_store_si512(lanes, largest);
  const __m256i halves = _mm256_max_epu8(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)),
                                         _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 32)));
  return {decoded, avx2::largest_byte(halves)};
}

}  // namespace quillform::percent_kernels

#endif  // defined(QUILLFORM_X86_64)
