#pragma once
// Which kernel runs, in one place. For each concept of the byte-level work
// (splitting, percent-decoding, the UTF-8 check, widening) the table holds
// the kernels of every level and the length of text from which they pay:
// below it a wide block would not fill, and its setup costs more than it
// saves. It is filled once, when the library loads, with the choice for
// this processor, the kernels of the best level it runs, beside them.
//
// Callers read the choice. A text shorter than the chosen kernels pay from
// takes the portable ones, which the caller inlines, so most components,
// which are short, cost a comparison and no call. The portable kernels
// never pay from any length: for them every text is short.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/cpu_features.hpp"
#include "decode/percent_decode.hpp"
#include "decode/segment_scan.hpp"
#include "decode/separator_masks.hpp"
#include "decode/utf8_kernels.hpp"
#include "decode/utf8_widen_kernels.hpp"

namespace quillform {

// No text is this long.
inline constexpr std::size_t kNeverPays = SIZE_MAX;

// The pair splitter's scans of a window and of one segment.
struct SplittingKernels {
  SeparatorMasks (*separator_masks)(const char* data, std::size_t size);
  SegmentScan (*scan_segment)(const char* data, std::size_t size);
};

// The first byte that decoding changes, and the decoding itself, alone
// and telling its largest byte (see percent_decode.hpp).
using PercentDecodeKernel = std::size_t (*)(const char* data, std::size_t size, std::size_t first, char* out);
struct PercentKernels {
  std::size_t (*first_change)(const char* data, std::size_t size);
  PercentDecodeKernel decode;
  DecodedBytes (*decode_largest)(const char* data, std::size_t size, std::size_t first, char* out);
};

// The ASCII prefix, the well-formed prefix, and the well-formed prefix
// measured on the way; a level without the last measures in a pass of its
// own. The count of a text with no byte above C3, or kIllFormed.
struct Utf8CheckKernels {
  std::size_t (*ascii_prefix)(std::string_view bytes);
  std::size_t (*valid_prefix)(std::string_view bytes);
  utf8_kernels::MeasuredPrefix (*valid_prefix_measured)(std::string_view bytes);
  std::size_t (*narrow_characters)(std::string_view bytes);
};

// Measuring, and widening into units of one, two and four bytes as far as
// the kernel gets; the reference widening finishes from there.
struct WideningKernels {
  Utf8Shape (*measure)(std::string_view text);
  utf8_widen_kernels::Progress (*widen_1)(std::string_view text, std::uint8_t* out);
  utf8_widen_kernels::Progress (*widen_2)(std::string_view text, std::uint16_t* out);
  utf8_widen_kernels::Progress (*widen_4)(std::string_view text, std::uint32_t* out);
};

// Kernels, and the shortest text for which they beat the portable ones.
template <class Kernels>
struct PayingKernels {
  Kernels kernels;
  std::size_t pays_from;
};

// A concept's kernels at every level, indexed by SimdLevel. A level this
// build or processor does not run holds the portable kernels, which never
// pay.
template <class Kernels>
struct LevelKernels {
  std::array<PayingKernels<Kernels>, kSimdLevelCount> by_level;

  const Kernels& at(SimdLevel level) const { return by_level[static_cast<std::size_t>(level)].kernels; }
};

struct KernelTable {
  // The kernels of the best level this processor runs, next to each other
  // for the many short texts that read only the lengths.
  struct Chosen {
    PayingKernels<SplittingKernels> splitting;
    PayingKernels<PercentKernels> percent;
    // For a text shorter than the chosen percent-decoding kernels pay
    // from, the decoder that pays from this many bytes left after the
    // first change.
    PayingKernels<PercentDecodeKernel> percent_decode_rest;
    PayingKernels<Utf8CheckKernels> utf8_check;
    PayingKernels<WideningKernels> widening;
  } chosen;

  LevelKernels<SplittingKernels> splitting;
  LevelKernels<PercentKernels> percent;
  LevelKernels<Utf8CheckKernels> utf8_check;
  LevelKernels<WideningKernels> widening;
};

namespace detail {
// Holds the portable kernels alone until the library's load fills it, so
// that anything that ran before would take the portable ones.
extern KernelTable kernel_table;
}  // namespace detail

inline const KernelTable& kernel_table() { return detail::kernel_table; }

}  // namespace quillform
