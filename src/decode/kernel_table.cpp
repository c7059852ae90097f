#include "decode/kernel_table.hpp"

#include "decode/percent_decode_kernels.hpp"
#include "platform/compiler.hpp"

namespace quillform {
namespace {

namespace pk = percent_kernels;
namespace uk = utf8_kernels;
namespace wk = utf8_widen_kernels;

// The portable kernels, at every level until the load puts the wider ones
// in place. The splitter has no wider kernels: its blocks (SSE2 or NEON)
// are chosen at compile time, and it inlines them for every length.
constexpr SplittingKernels kSplittingPortable{&separator_masks, &scan_segment};
constexpr PercentKernels kPercentPortable{&pk::first_change_portable, &pk::decode_portable,
                                          &pk::decode_largest_portable};
constexpr Utf8CheckKernels kUtf8CheckPortable{&uk::ascii_prefix_portable, &uk::valid_prefix_portable, nullptr,
                                              &uk::narrow_characters_portable};
constexpr WideningKernels kWideningPortable{&wk::measure_portable, &wk::widen_portable, &wk::widen_portable,
                                            &wk::widen_portable};

template <class Kernels>
constexpr LevelKernels<Kernels> portable_at_every_level(const Kernels& portable) {
  LevelKernels<Kernels> levels{};
  for (PayingKernels<Kernels>& level : levels.by_level) level = {portable, kNeverPays};
  return levels;
}

template <class Kernels>
void put(LevelKernels<Kernels>& levels, SimdLevel level, const Kernels& kernels, std::size_t pays_from) {
  levels.by_level[static_cast<std::size_t>(level)] = {kernels, pays_from};
}

template <class Kernels>
const PayingKernels<Kernels>& of_level(const LevelKernels<Kernels>& levels, SimdLevel level) {
  return levels.by_level[static_cast<std::size_t>(level)];
}

// Fills the wider levels that this processor runs, and the choice: the
// kernels of the best of them.
void fill(KernelTable& table) {
  [[maybe_unused]] const auto runs = [](SimdLevel level) {
    for (const SimdLevel runnable : runnable_simd_levels()) {
      if (runnable == level) return true;
    }
    return false;
  };
#if defined(QUILLFORM_X86_64)
  // Lengths measured on texts of escapes and words. The AVX-512 level has
  // no kernels of its own for widening, nor for measuring while it checks,
  // nor for the check of narrow texts: it uses the AVX2 ones.
  if (runs(SimdLevel::avx2)) {
    put(table.percent, SimdLevel::avx2,
        {&pk::first_change_avx2, &pk::percent_decode_avx2, &pk::percent_decode_largest_avx2}, 64);
    put(table.utf8_check, SimdLevel::avx2,
        {&uk::ascii_prefix_avx2, &uk::valid_prefix_avx2, &uk::valid_prefix_measured_avx2, &uk::narrow_characters_avx2},
        64);
    put(table.widening, SimdLevel::avx2, {&wk::measure_avx2, &wk::widen_avx2, &wk::widen_avx2, &wk::widen_avx2}, 32);
  }
  if (runs(SimdLevel::avx512)) {
    put(table.percent, SimdLevel::avx512,
        {&pk::first_change_avx512, &pk::percent_decode_avx512, &pk::percent_decode_largest_avx512}, 32);
    put(table.utf8_check, SimdLevel::avx512,
        {&uk::ascii_prefix_avx512, &uk::valid_prefix_avx512, &uk::valid_prefix_measured_avx2,
         &uk::narrow_characters_avx2},
        32);
    put(table.widening, SimdLevel::avx512, {&wk::measure_avx2, &wk::widen_avx2, &wk::widen_avx2, &wk::widen_avx2}, 32);
  }
#endif
  const SimdLevel best = runnable_simd_levels().back();
  table.chosen.splitting = of_level(table.splitting, best);
  table.chosen.percent = of_level(table.percent, best);
  table.chosen.utf8_check = of_level(table.utf8_check, best);
  table.chosen.widening = of_level(table.widening, best);
  table.chosen.percent_decode_rest = {&pk::decode_portable, kNeverPays};
#if defined(QUILLFORM_X86_64)
  // A short text with an escape past its first sixteen bytes' worth of
  // plain ones still fills a block of sixteen, which the AVX2 decoder takes
  // with one shuffle where the portable one steps through it byte by byte
  // (keys such as "items%5B0%5D%5Bname%5D" are this short).
  if (best != SimdLevel::portable) table.chosen.percent_decode_rest = {&pk::percent_decode_avx2, pk::kAvx2SixteenStep};
#endif
}

// Fills the table when the library loads.
struct Filled {
  Filled() { fill(detail::kernel_table); }
} filled;

}  // namespace

constinit KernelTable detail::kernel_table{
    .chosen = {.splitting = {kSplittingPortable, kNeverPays},
               .percent = {kPercentPortable, kNeverPays},
               .percent_decode_rest = {&pk::decode_portable, kNeverPays},
               .utf8_check = {kUtf8CheckPortable, kNeverPays},
               .widening = {kWideningPortable, kNeverPays}},
    .splitting = portable_at_every_level(kSplittingPortable),
    .percent = portable_at_every_level(kPercentPortable),
    .utf8_check = portable_at_every_level(kUtf8CheckPortable),
    .widening = portable_at_every_level(kWideningPortable),
};

}  // namespace quillform
