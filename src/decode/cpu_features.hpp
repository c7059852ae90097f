#pragma once
// Which vector instructions the decoding kernels may use on this processor.
// The portable kernels build for any target (SSE2 on x86-64, NEON on
// aarch64, plain C++ elsewhere); the wider ones are compiled for their own
// instruction sets only, and chosen at run time (kernel_table.hpp), so one
// build runs on every x86-64 processor.

#include <cstddef>
#include <cstdint>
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

// What an x86-64 processor and its operating system report, as far as the
// levels go: CPUID's feature words, and XCR0, the register states that the
// system saves with each thread (0 when the system does not say, CPUID's
// OSXSAVE clear). An instruction set counts only when both agree: a
// processor with AVX2 under a system that does not save the YMM registers
// must not run AVX2.
struct X86Features {
  std::uint32_t leaf1_ecx = 0;  // POPCNT, OSXSAVE, AVX
  std::uint32_t leaf7_ebx = 0;  // AVX2, AVX-512 F and BW
  std::uint32_t leaf7_ecx = 0;  // AVX-512 VBMI and VBMI2
  std::uint64_t xcr0 = 0;
  // The system enables the AVX-512 registers for each thread on its first
  // use of them, so XCR0 does not show them yet (macOS); it says instead
  // that it supports them.
  bool avx512_enabled_on_first_use = false;
};

bool x86_runs(SimdLevel level, const X86Features& features);

}  // namespace quillform
