#pragma once
// Packing the bytes of a 16-byte lane that a mask keeps to the front, in
// order, and storing them: what percent-decoding does with the digits of
// its escapes, and the widening into one-byte units with the lead bytes of
// its characters. Two tables of byte shuffles, one per group of eight,
// indexed by the group's mask of kept bytes. Include it only where x86-64
// is known.

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/compiler.hpp"

namespace quillform::pack_bytes {

// For each mask of the bytes to keep in a group of eight, the byte shuffle
// that moves them to the front of the group, in order; `offset` is the
// group's first byte in a 16-byte lane.
constexpr std::array<std::uint64_t, 256> pack_shuffles(unsigned offset) {
  std::array<std::uint64_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint64_t shuffle = 0;
    unsigned kept = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((mask >> bit & 1) == 0) continue;
      shuffle |= static_cast<std::uint64_t>(bit + offset) << (8 * kept++);
    }
    // Unused positions take the group's first byte; what lands there is
    // overwritten by the next group or lies past the end.
    for (; kept < 8; ++kept) shuffle |= static_cast<std::uint64_t>(offset) << (8 * kept);
    table[mask] = shuffle;
  }
  return table;
}

inline constexpr std::array<std::uint64_t, 256> kPackLow = pack_shuffles(0);
inline constexpr std::array<std::uint64_t, 256> kPackHigh = pack_shuffles(8);

// The number of kept bytes of each mask of eight. A load from this table
// costs no arithmetic, where a popcnt does, together with the instruction
// that compilers put before it on Intel processors to break its false
// dependency on its output register.
inline constexpr std::array<std::uint8_t, 256> kKeptCount = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (unsigned bit = 0; bit < 8; ++bit) table[mask] = static_cast<std::uint8_t>(table[mask] + (mask >> bit & 1));
  }
  return table;
}();

// Writes the bytes of `lane` marked in `keep` one after the other at
// `write`, eight at a time. Each store writes eight bytes, of which only the
// kept ones count; the caller leaves room for them. `write` has no
// alignment: the lower half goes out through a byte copy (vmovq), the upper
// one through _mm_storeh_pi (vmovhps), which compilers define for any
// address of its __m64 (a type that may alias anything). The upper half's
// byte copy would be a vpextrq, a shuffle more per sixteen bytes, on the
// port that the packing's shuffles already keep busy: blocks with escapes
// decode some 4% faster without it (measured on Skylake-SP).
template <class Unit>
QUILLFORM_AVX2 inline Unit* pack_lane(__m128i lane, unsigned keep, Unit* write) {
  static_assert(sizeof(Unit) == 1);
  const unsigned low = keep & 0xFF;
  const unsigned high = keep >> 8 & 0xFF;
  // The two halves of the shuffle are loaded, the upper one broadcast, and
  // blended: loads and a blend, where an insert would be one shuffle more.
  const __m128i lower = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPackLow[low]));
  const __m128i upper = _mm_set1_epi64x(static_cast<long long>(kPackHigh[high]));
  const __m128i shuffle = _mm_blend_epi32(lower, upper, 0b1100);
  const __m128i packed = _mm_shuffle_epi8(lane, shuffle);
  const std::uint64_t first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
  std::memcpy(write, &first, sizeof first);
  write += kKeptCount[low];
  _mm_storeh_pi(reinterpret_cast<__m64*>(write), _mm_castsi128_ps(packed));
  return write + kKeptCount[high];
}

}  // namespace quillform::pack_bytes
