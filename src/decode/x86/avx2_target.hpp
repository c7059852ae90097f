#pragma once
// What the AVX2 kernels share: the attribute that compiles a function for
// AVX2 while the rest of the module stays on the baseline
// (platform/compiler.hpp), and the reductions their loops end with. Include
// it only where x86-64 is known.

#include <immintrin.h>

#include "platform/compiler.hpp"

namespace quillform::avx2 {

// The largest of a vector's 32 bytes, taken unsigned.
QUILLFORM_AVX2 inline unsigned largest_byte(__m256i bytes) {
  __m128i lanes = _mm_max_epu8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
  lanes = _mm_max_epu8(lanes, _mm_srli_si128(lanes, 8));
  lanes = _mm_max_epu8(lanes, _mm_srli_si128(lanes, 4));
  lanes = _mm_max_epu8(lanes, _mm_srli_si128(lanes, 2));
  lanes = _mm_max_epu8(lanes, _mm_srli_si128(lanes, 1));
  return static_cast<unsigned>(_mm_cvtsi128_si32(lanes)) & 0xFF;
}

}  // namespace quillform::avx2
