// The AVX-512 kernels of the UTF-8 check: the nibble-table method of the
// AVX2 kernels (see there) 64 bytes at a time, with VBMI's byte permute to
// bring in the bytes before a block. The last block is loaded with a mask
// and padded with zeros: ASCII, after which any character cut short by the
// end shows as an error of the block.

#include <cstddef>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)

#include <immintrin.h>

#include <array>
#include <string_view>

#include "decode/utf8_kernels.hpp"
#include "decode/x86/utf8_tables.hpp"

namespace quillform::utf8_kernels {
namespace {

// A table of sixteen in each 128-bit lane, as the byte shuffle reads it.
constexpr std::array<unsigned char, 64> in_every_lane(const std::array<unsigned char, 16>& entries) {
  std::array<unsigned char, 64> lanes{};
  for (std::size_t at = 0; at < 64; ++at) lanes[at] = entries[at % 16];
  return lanes;
}
constexpr std::array<unsigned char, 64> kFirstHigh = in_every_lane(utf8_tables::kFirstHigh);
constexpr std::array<unsigned char, 64> kFirstLow = in_every_lane(utf8_tables::kFirstLow);
constexpr std::array<unsigned char, 64> kSecondHigh = in_every_lane(utf8_tables::kSecondHigh);

// Lane i takes byte i - N of the block, or of the block before when that is
// negative: the permute's index wraps into its second source.
constexpr std::array<unsigned char, 64> earlier_indices(int n) {
  std::array<unsigned char, 64> indices{};
  for (int lane = 0; lane < 64; ++lane) indices[lane] = static_cast<unsigned char>((lane - n) & 127);
  return indices;
}
constexpr std::array<unsigned char, 64> kEarlier1 = earlier_indices(1);
constexpr std::array<unsigned char, 64> kEarlier2 = earlier_indices(2);
constexpr std::array<unsigned char, 64> kEarlier3 = earlier_indices(3);

struct Tables {
  __m512i first_high, first_low, second_high, incomplete_limits, earlier1, earlier2, earlier3;
  QUILLFORM_AVX512 Tables()
      : first_high(_mm512_loadu_si512(kFirstHigh.data())),
        first_low(_mm512_loadu_si512(kFirstLow.data())),
        second_high(_mm512_loadu_si512(kSecondHigh.data())),
        incomplete_limits(_mm512_loadu_si512(utf8_tables::kIncompleteLimits.data())),
        earlier1(_mm512_loadu_si512(kEarlier1.data())),
        earlier2(_mm512_loadu_si512(kEarlier2.data())),
        earlier3(_mm512_loadu_si512(kEarlier3.data())) {}
};

QUILLFORM_AVX512 inline __m512i high_nibbles(__m512i bytes) {
  return _mm512_and_si512(_mm512_srli_epi16(bytes, 4), _mm512_set1_epi8(0x0F));
}

// Non-zero where a byte of `block` is ill-formed after the bytes before it.
QUILLFORM_AVX512 inline __m512i block_errors(__m512i block, __m512i before, const Tables& tables) {
  const __m512i previous = _mm512_permutex2var_epi8(block, tables.earlier1, before);
  const __m512i pairs = _mm512_and_si512(
      _mm512_and_si512(_mm512_shuffle_epi8(tables.first_high, high_nibbles(previous)),
                       _mm512_shuffle_epi8(tables.first_low, _mm512_and_si512(previous, _mm512_set1_epi8(0x0F)))),
      _mm512_shuffle_epi8(tables.second_high, high_nibbles(block)));
  const __m512i third = _mm512_subs_epu8(_mm512_permutex2var_epi8(block, tables.earlier2, before),
                                         _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m512i fourth = _mm512_subs_epu8(_mm512_permutex2var_epi8(block, tables.earlier3, before),
                                          _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m512i must_continue =
      _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(static_cast<char>(0x80)));
  return _mm512_xor_si512(must_continue, pairs);
}

QUILLFORM_AVX512 inline bool any(__m512i bytes) { return _mm512_test_epi8_mask(bytes, bytes) != 0; }

inline __mmask64 first_lanes(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

}  // namespace

QUILLFORM_AVX512 std::size_t valid_prefix_avx512(std::string_view bytes) {
  const Tables tables;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  __m512i before = _mm512_setzero_si512();
  // Non-zero where the block before ends inside a character.
  __m512i cut_short = _mm512_setzero_si512();
  std::size_t at = 0;
  for (; at + 64 <= size; at += 64) {
    const __m512i block = _mm512_loadu_si512(data + at);
    if (_mm512_movepi8_mask(block) == 0) {
      if (any(cut_short)) return valid_prefix_from(bytes, at);
    } else {
      if (any(block_errors(block, before, tables))) return valid_prefix_from(bytes, at);
      cut_short = _mm512_subs_epu8(block, tables.incomplete_limits);
    }
    before = block;
  }
  if (at == size) return any(cut_short) ? valid_prefix_from(bytes, at) : size;
  // The zeros after the end are ASCII: a character cut short by the end
  // is an error of the last block.
  const __m512i block = _mm512_maskz_loadu_epi8(first_lanes(size - at), data + at);
  const bool fault =
      _mm512_movepi8_mask(block) == 0 ? any(cut_short) : any(block_errors(block, before, tables));
  return fault ? valid_prefix_from(bytes, at) : size;
}

QUILLFORM_AVX512 std::size_t ascii_prefix_avx512(std::string_view bytes) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  for (std::size_t at = 0; at < size; at += 64) {
    const __mmask64 high = _mm512_movepi8_mask(_mm512_maskz_loadu_epi8(first_lanes(size - at), data + at));
    if (high != 0) return at + static_cast<std::size_t>(bits::trailing_zeros(high));
  }
  return size;
}

}  // namespace quillform::utf8_kernels

#endif  // defined(QUILLFORM_X86_64)
