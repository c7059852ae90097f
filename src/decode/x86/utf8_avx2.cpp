// The AVX2 kernels of the UTF-8 check, 32 bytes at a time, compiled for
// AVX2 with a function attribute and run only where the kernel table put
// them, on processors with AVX2.
//
// Each byte is checked against the byte before it by three table lookups
// (the high and the low nibble of the byte before, the high nibble of this
// one), whose flags share a bit exactly when the pair can start no
// well-formed character: a lead without its continuation, a continuation
// without a lead, an overlong form, a surrogate, or a code point above
// U+10FFFF. What a pair cannot show, the third and fourth bytes of a
// character, follows from the bytes two and three places back. A block
// that ends inside a character must be followed by that character's
// continuations: a block of ASCII after it is an error.

#include <cstddef>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)

#include <immintrin.h>

#include <array>
#include <string_view>

#include "decode/utf8_kernels.hpp"
#include "decode/x86/avx2_target.hpp"
#include "decode/x86/utf8_tables.hpp"

namespace quillform::utf8_kernels {
namespace {

QUILLFORM_AVX2 inline __m256i table(const std::array<unsigned char, 16>& entries) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data())));
}

struct Tables {
  __m256i first_high, first_low, second_high, incomplete_limits;
  QUILLFORM_AVX2 Tables()
      : first_high(table(utf8_tables::kFirstHigh)),
        first_low(table(utf8_tables::kFirstLow)),
        second_high(table(utf8_tables::kSecondHigh)),
        incomplete_limits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(utf8_tables::kIncompleteLimits.data() +
                                                                               utf8_tables::kIncompleteLimits.size() - 32))) {}
};

// The block's bytes moved `N` places later, the last `N` bytes of the block
// before filling the front.
template <int N>
QUILLFORM_AVX2 inline __m256i earlier(__m256i block, __m256i before) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(before, block, 0x21), 16 - N);
}

QUILLFORM_AVX2 inline __m256i high_nibbles(__m256i bytes) {
  return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// Non-zero where a byte of `block` is ill-formed after the bytes before it.
QUILLFORM_AVX2 inline __m256i block_errors(__m256i block, __m256i before, const Tables& tables) {
  const __m256i previous = earlier<1>(block, before);
  const __m256i pairs = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(tables.first_high, high_nibbles(previous)),
                       _mm256_shuffle_epi8(tables.first_low, _mm256_and_si256(previous, _mm256_set1_epi8(0x0F)))),
      _mm256_shuffle_epi8(tables.second_high, high_nibbles(block)));
  // The high bit is set where the byte two places back leads three bytes
  // or more, or the byte three places back leads four: a continuation must
  // be here. The pair tables set that same bit for two continuations in a
  // row, so the two cancel exactly where they agree.
  const __m256i third = _mm256_subs_epu8(earlier<2>(block, before), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(earlier<3>(block, before), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, pairs);
}

QUILLFORM_AVX2 inline bool any(__m256i bytes) { return _mm256_testz_si256(bytes, bytes) == 0; }

// The check, block by block, to the first block with an error. Measuring,
// it also tallies the blocks it passes: a block of ASCII adds 32
// characters, any other adds its bytes that are no continuation and may
// raise the largest byte, which gives the widest character (see
// measure_utf8). In the pass that validates, the bytes are already loaded.
template <bool kMeasure>
QUILLFORM_AVX2 inline MeasuredPrefix checked_prefix(std::string_view bytes) {
  const Tables tables;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  // Signed, the continuation bytes are the ones below -64.
  const __m256i below = _mm256_set1_epi8(-64);
  __m256i before = _mm256_setzero_si256();
  // Non-zero where the block before ends inside a character.
  __m256i cut_short = _mm256_setzero_si256();
  __m256i largest = _mm256_setzero_si256();
  std::size_t continuations = 0;
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    if (_mm256_movemask_epi8(block) == 0) {
      if (any(cut_short)) break;
    } else {
      if (any(block_errors(block, before, tables))) break;
      cut_short = _mm256_subs_epu8(block, tables.incomplete_limits);
      if constexpr (kMeasure) {
        largest = _mm256_max_epu8(largest, block);
        continuations += static_cast<std::size_t>(
            bits::set_bits(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(below, block)))));
      }
    }
    before = block;
  }
  if constexpr (!kMeasure) return {valid_prefix_from(bytes, at), 0, 0, 0};
  // Reduced before the call below, which would otherwise have to keep the
  // vector across it.
  const unsigned top = avx2::largest_byte(largest);
  return {valid_prefix_from(bytes, at), at, at - continuations, top};
}

}  // namespace

QUILLFORM_AVX2 std::size_t valid_prefix_avx2(std::string_view bytes) { return checked_prefix<false>(bytes).valid; }

QUILLFORM_AVX2 MeasuredPrefix valid_prefix_measured_avx2(std::string_view bytes) {
  return checked_prefix<true>(bytes);
}

// Each block of 32 bytes from the second on is read together with the
// bytes before it, one place back; their errors are gathered and looked at
// once, at the end. The first byte and the tail go one at a time.
QUILLFORM_AVX2 std::size_t narrow_characters_avx2(std::string_view bytes) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  if (size < 33) return narrow_characters_portable(bytes);
  const auto follows_lead = [](unsigned char before) { return (before | 1) == 0xC3; };
  const auto starts_nothing = [](unsigned char byte) { return (byte | 1) == 0xC1; };
  const auto first = static_cast<unsigned char>(data[0]);
  bool ill_formed = is_utf8_continuation(first) || starts_nothing(first);
  // Signed, the continuation bytes are the ones below -64. A lead, C2 or
  // C3, is C3 with its lowest bit set, as C0 and C1 are C1.
  const __m256i below = _mm256_set1_epi8(-64);
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i lead = _mm256_set1_epi8(static_cast<char>(0xC3));
  const __m256i none = _mm256_set1_epi8(static_cast<char>(0xC1));
  __m256i errors = _mm256_setzero_si256();
  std::size_t continuations = 0;
  std::size_t at = 1;
  for (; at + 32 <= size; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at - 1));
    const __m256i continuation = _mm256_cmpgt_epi8(below, block);
    const __m256i after_lead = _mm256_cmpeq_epi8(_mm256_or_si256(before, one), lead);
    const __m256i no_start = _mm256_cmpeq_epi8(_mm256_or_si256(block, one), none);
    errors = _mm256_or_si256(errors, _mm256_or_si256(_mm256_xor_si256(continuation, after_lead), no_start));
    continuations += static_cast<std::size_t>(bits::set_bits(static_cast<unsigned>(_mm256_movemask_epi8(continuation))));
  }
  for (; at < size; ++at) {
    const auto byte = static_cast<unsigned char>(data[at]);
    ill_formed = ill_formed || is_utf8_continuation(byte) != follows_lead(static_cast<unsigned char>(data[at - 1])) ||
                 starts_nothing(byte);
    continuations += is_utf8_continuation(byte);
  }
  ill_formed = ill_formed || any(errors) || follows_lead(static_cast<unsigned char>(data[size - 1]));
  return ill_formed ? kIllFormed : size - continuations;
}

QUILLFORM_AVX2 std::size_t ascii_prefix_avx2(std::string_view bytes) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    const auto high = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at))));
    if (high != 0) return at + static_cast<std::size_t>(bits::trailing_zeros(high));
  }
  for (; at < size; ++at) {
    if (static_cast<unsigned char>(data[at]) >= 0x80) return at;
  }
  return size;
}

}  // namespace quillform::utf8_kernels

#endif  // defined(QUILLFORM_X86_64)
