#pragma once
// Which vector instructions the decoding kernels may use on this processor.
// The portable kernels build for any target (SSE2 on x86-64, plain C++
// elsewhere); the wider ones are compiled for their own instruction sets
// only, and chosen at run time, so one build runs on every x86-64 processor.

#include <cstddef>
#include <span>

namespace quillform {

enum class SimdLevel : unsigned char {
  portable,  // SSE2 on x86-64, plain C++ elsewhere
  avx2,      // AVX2 with POPCNT
  avx512,    // AVX-512 F, BW, VBMI and VBMI2 with POPCNT
};

namespace detail {
// Found once when the library loads. Anything that ran before would see
// the portable level, which every processor runs.
extern const SimdLevel best_simd_level;
}  // namespace detail

// The widest level this processor runs. Decoding asks for every long
// component, so this is a plain load.
inline SimdLevel best_simd_level() { return detail::best_simd_level; }

// Every level this processor runs, the portable one first.
std::span<const SimdLevel> runnable_simd_levels();

const char* simd_level_name(SimdLevel level);

// The shortest text for which the kernels of `level` beat the portable ones
// (measured on texts of escapes and words): below it a wide block would not
// fill, and its setup costs more than it saves.
constexpr std::size_t wide_from(SimdLevel level) { return level == SimdLevel::avx512 ? 32 : 64; }

// The level whose kernels suit a text of `size` bytes: the best one, unless
// the text is too short for it. Most components are short, and settled by
// the first comparison.
inline SimdLevel simd_level_for(std::size_t size) {
  if (size < wide_from(SimdLevel::avx512)) return SimdLevel::portable;
  const SimdLevel best = best_simd_level();
  return size >= wide_from(best) ? best : SimdLevel::portable;
}

}  // namespace quillform
