#pragma once
// Four 32-bit fingerprints compared with one at once: SSE2 on x86-64, NEON
// on aarch64, one by one elsewhere. The small stage of the hash index looks
// up a key this way. (The NEON code is the direct counterpart of the SSE2
// code; its speed is still to be measured on arm64 hardware.)

#include <cstdint>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)
#include <emmintrin.h>
#elif defined(QUILLFORM_AARCH64)
#include <arm_neon.h>
#endif

namespace quillform {

// Bit k set where `four[k]` equals `fingerprint`, for k from 0 to 3.
inline std::uint32_t matching_fingerprints_portable(const std::uint32_t* four, std::uint32_t fingerprint) {
  std::uint32_t matches = 0;
  for (unsigned k = 0; k < 4; ++k) matches |= static_cast<std::uint32_t>(four[k] == fingerprint) << k;
  return matches;
}

inline std::uint32_t matching_fingerprints(const std::uint32_t* four, std::uint32_t fingerprint) {
#if defined(QUILLFORM_X86_64)
  const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
  const __m128i equal = _mm_cmpeq_epi32(lanes, _mm_set1_epi32(static_cast<int>(fingerprint)));
  return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(equal)));
#elif defined(QUILLFORM_AARCH64)
  // Each equal lane keeps its own bit, and the bits are summed across.
  const uint32x4_t equal = vceqq_u32(vld1q_u32(four), vdupq_n_u32(fingerprint));
  const uint32x4_t places = {1, 2, 4, 8};
  return vaddvq_u32(vandq_u32(equal, places));
#else
  return matching_fingerprints_portable(four, fingerprint);
#endif
}

}  // namespace quillform
