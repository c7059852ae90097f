/*
 * Finds out once per process which SIMD levels can run here and hands out the list. On x86-64 the
 * CPUID and XCR0 words are gathered into an X86Features, which x86_runs judges without touching
 * the processor, so it can be given any set of words. Other targets run the portable level only.
 * The list is built on first use and kept in a function-local static.
 */
#include "decode/cpu_features.hpp"

#include <array>
#include <cstddef>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64) && defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace quillform {
namespace {

// The feature bits of CPUID leaves 1 and 7, and the register states of XCR0.
constexpr std::uint32_t kPopcnt = 1u << 23, kOsxsave = 1u << 27, kAvx = 1u << 28;  // leaf 1, ECX
constexpr std::uint32_t kAvx2 = 1u << 5, kAvx512F = 1u << 16, kAvx512BW = 1u << 30;  // leaf 7, EBX
constexpr std::uint32_t kAvx512Vbmi = 1u << 1, kAvx512Vbmi2 = 1u << 6;              // leaf 7, ECX
constexpr std::uint64_t kXmmYmmStates = 0x6;  // SSE and AVX
constexpr std::uint64_t kZmmStates = 0xE0;    // opmask, upper halves of ZMM0-15, ZMM16-31

// True only if every bit of `bits` is set: AVX-512 F without BW fails a test for both.
constexpr bool all(std::uint32_t word, std::uint32_t bits) { return (word & bits) == bits; }

#if defined(QUILLFORM_X86_64)
X86Features read_x86_features() {
  X86Features features;
  const std::uint32_t highest_leaf = x86::cpuid(0, 0).eax;
  features.leaf1_ecx = x86::cpuid(1, 0).ecx;
  // Leaf 7 is asked for only where it exists; otherwise its words stay 0, which rules out avx2 and
  // avx512.
  if (highest_leaf >= 7) {
    const x86::CpuidRegisters leaf7 = x86::cpuid(7, 0);
    features.leaf7_ebx = leaf7.ebx;
    features.leaf7_ecx = leaf7.ecx;
  }
  if (all(features.leaf1_ecx, kOsxsave)) features.xcr0 = x86::enabled_register_states();
#if defined(__APPLE__)
  int supported = 0;
  std::size_t size = sizeof supported;
  features.avx512_enabled_on_first_use =
      sysctlbyname("hw.optional.avx512f", &supported, &size, nullptr, 0) == 0 && supported == 1;
#endif
  return features;
}
#endif

bool runs(SimdLevel level) {
#if defined(QUILLFORM_X86_64)
  static const X86Features features = read_x86_features();
  return x86_runs(level, features);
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
    // Tried in ascending order, so the last level kept is the best.
    for (const SimdLevel level : {SimdLevel::portable, SimdLevel::avx2, SimdLevel::avx512}) {
      if (runs(level)) result.levels[result.count++] = level;
    }
    return result;
  }();
  return found;
}

}  // namespace

bool x86_runs(SimdLevel level, const X86Features& features) {
  const bool ymm_saved = all(features.leaf1_ecx, kOsxsave) && (features.xcr0 & kXmmYmmStates) == kXmmYmmStates;
  // An XCR0 of 0xE7 passes both masks; 0x07 has only the YMM states and passes here only with the
  // first-use flag.
  const bool zmm_saved = ymm_saved && ((features.xcr0 & kZmmStates) == kZmmStates || features.avx512_enabled_on_first_use);
  const bool avx2 = ymm_saved && all(features.leaf1_ecx, kPopcnt | kAvx) && all(features.leaf7_ebx, kAvx2);
  switch (level) {
    case SimdLevel::portable:
      return true;
    case SimdLevel::avx2:
      return avx2;
    case SimdLevel::avx512:
      // Building on `avx2` means avx512 never runs where avx2 does not.
      return avx2 && zmm_saved && all(features.leaf7_ebx, kAvx512F | kAvx512BW) &&
             all(features.leaf7_ecx, kAvx512Vbmi | kAvx512Vbmi2);
  }
  return false;
}

// The span points into the static list, so it stays valid after the call.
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
