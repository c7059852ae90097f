#include "decode/cpu_features.hpp"

#include <array>
#include <cstddef>

namespace quillform {
namespace {

bool runs(SimdLevel level) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The compiler's runtime asks the processor and the operating system: a
  // feature counts only when the system also saves its registers.
  __builtin_cpu_init();
  switch (level) {
    case SimdLevel::portable:
      return true;
    case SimdLevel::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case SimdLevel::avx512:
      return runs(SimdLevel::avx2) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
             __builtin_cpu_supports("popcnt");
  }
  return false;
#else
  return level == SimdLevel::portable;
#endif
}

struct Runnable {
  std::array<SimdLevel, kSimdLevelCount> levels{};
  std::size_t count = 0;
};

const Runnable& runnable() {
  static const Runnable found = [] {
    Runnable result;
    for (const SimdLevel level : {SimdLevel::portable, SimdLevel::avx2, SimdLevel::avx512}) {
      if (runs(level)) result.levels[result.count++] = level;
    }
    return result;
  }();
  return found;
}

}  // namespace

std::span<const SimdLevel> runnable_simd_levels() {
  return {runnable().levels.data(), runnable().count};
}

const char* simd_level_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::portable:
      return "portable";
    case SimdLevel::avx2:
      return "avx2";
    case SimdLevel::avx512:
      return "avx512";
  }
  return "unknown";
}

}  // namespace quillform
