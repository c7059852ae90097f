#pragma once
// Which vector instructions the decoding kernels may use on this processor.
// The portable kernels build for any target (SSE2 on x86-64, NEON on
// aarch64, plain C++ elsewhere); the wider ones are compiled for their own
// instruction sets only, and chosen at run time (kernel_table.hpp), so one
// build runs on every x86-64 processor.

#include <cstddef>
#include <span>

namespace quillform {

enum class SimdLevel : unsigned char {
  portable,  // SSE2 on x86-64, NEON on aarch64, plain C++ elsewhere
  avx2,      // AVX2 with POPCNT
  avx512,    // AVX-512 F, BW, VBMI and VBMI2 with POPCNT
};
inline constexpr std::size_t kSimdLevelCount = 3;

// Every level this processor runs, the portable one first and the best
// one last.
std::span<const SimdLevel> runnable_simd_levels();

const char* simd_level_name(SimdLevel level);

}  // namespace quillform
