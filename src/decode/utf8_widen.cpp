#include "decode/utf8_widen.hpp"

#include <algorithm>

#include "decode/kernel_table.hpp"
#include "decode/utf8_widen_kernels.hpp"
#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)
#include <emmintrin.h>
#endif

namespace quillform {
namespace {

using utf8_widen_kernels::Progress;

using utf8_widen_kernels::widest_for;

// The shape as a count of continuation bytes and the largest byte, which
// the vector kernels find a block at a time.
struct Tally {
  std::size_t continuations = 0;
  unsigned largest = 0;
};

QUILLFORM_ALWAYS_INLINE void tally_bytes(const unsigned char* data, std::size_t from, std::size_t to,
                                               Tally& tally) {
  for (std::size_t at = from; at < to; ++at) {
    tally.continuations += is_utf8_continuation(data[at]);
    tally.largest = std::max<unsigned>(tally.largest, data[at]);
  }
}

QUILLFORM_ALWAYS_INLINE Utf8Shape measure_run(std::string_view text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  Tally tally;
  std::size_t at = 0;
#if defined(QUILLFORM_X86_64)
  if (size >= 16) {
    // Signed, the continuation bytes are the ones below -64.
    // Counted per lane (a lane's compare is -1 where it holds one), the
    // lanes summed before any can pass 255.
    const __m128i below = _mm_set1_epi8(-64);
    __m128i largest = _mm_setzero_si128();
    while (at + 16 <= size) {
      __m128i lanes = _mm_setzero_si128();
      const std::size_t stop = std::min(size - 15, at + 255 * 16);
      for (; at < stop; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        largest = _mm_max_epu8(largest, block);
        lanes = _mm_sub_epi8(lanes, _mm_cmplt_epi8(block, below));
      }
      const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      tally.continuations += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    // The largest of the sixteen lanes: the upper half onto the lower, and so on.
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 8));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 4));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 2));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 1));
    tally.largest = static_cast<unsigned>(_mm_cvtsi128_si32(largest)) & 0xFF;
  }
#endif
  tally_bytes(data, at, size, tally);
  return {size - tally.continuations, widest_for(tally.largest)};
}

// One character from its lead byte at `data[at]`; the text is well-formed.
template <class Unit>
QUILLFORM_ALWAYS_INLINE Unit* widen_run(const unsigned char* data, std::size_t size, std::size_t at,
                                             Unit* out) {
  while (at < size) {
    const unsigned lead = data[at];
    if (lead < 0x80) {
      *out++ = static_cast<Unit>(lead);
      at += 1;
    } else if (lead < 0xE0) {
      *out++ = static_cast<Unit>((lead & 0x1F) << 6 | (data[at + 1] & 0x3F));
      at += 2;
    } else if (lead < 0xF0) {
      *out++ = static_cast<Unit>((lead & 0x0F) << 12 | (data[at + 1] & 0x3F) << 6 | (data[at + 2] & 0x3F));
      at += 3;
    } else {
      *out++ = static_cast<Unit>((lead & 0x07) << 18 | (data[at + 1] & 0x3F) << 12 | (data[at + 2] & 0x3F) << 6 |
                                 (data[at + 3] & 0x3F));
      at += 4;
    }
  }
  return out;
}

#if defined(QUILLFORM_X86_64)
// Sixteen bytes of ASCII as sixteen units.
inline void store_ascii(__m128i block, std::uint8_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
}
inline void store_ascii(__m128i block, std::uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
}
inline void store_ascii(__m128i block, std::uint32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(block, zero);
  const __m128i high = _mm_unpackhi_epi8(block, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
}
#endif

// The portable kernel: blocks of sixteen ASCII bytes widened whole, other
// blocks one character at a time up to the first character boundary past
// their end. Every ASCII byte is a character of its own, so a block's
// sixteen units always fit.
template <class Unit>
QUILLFORM_ALWAYS_INLINE Unit* widen_portable(std::string_view text, Unit* out) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = 0;
#if defined(QUILLFORM_X86_64)
  while (at + 16 <= size) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    if (_mm_movemask_epi8(block) == 0) {
      store_ascii(block, out);
      out += 16;
      at += 16;
      continue;
    }
    // The block's characters, the last of them perhaps reaching into the
    // next block.
    std::size_t end = at + 16;
    while (end < size && is_utf8_continuation(data[end])) ++end;
    out = widen_run(data, end, at, out);
    at = end;
  }
#endif
  return widen_run(data, size, at, out);
}

// The widening kernel of `kernels` for units of `Unit`.
template <class Unit>
auto widen_kernel(const WideningKernels& kernels) {
  if constexpr (sizeof(Unit) == 1) {
    return kernels.widen_1;
  } else if constexpr (sizeof(Unit) == 2) {
    return kernels.widen_2;
  } else {
    return kernels.widen_4;
  }
}

// A kernel widens as far as it gets; the reference finishes the rest.
template <class Unit>
void widen_by(const WideningKernels& kernels, std::string_view text, Unit* out) {
  const Progress done = widen_kernel<Unit>(kernels)(text, out);
  utf8_widen_kernels::widen_from(text, done.bytes, out + done.characters);
}

// Short texts go straight to the portable kernel, inlined here.
template <class Unit>
void widen(std::string_view text, Unit* out) {
  const PayingKernels<WideningKernels>& chosen = kernel_table().chosen.widening;
  if (text.size() < chosen.pays_from) {
    widen_portable(text, out);
    return;
  }
  widen_by(chosen.kernels, text, out);
}

template <class Unit>
Progress widen_all_portable(std::string_view text, Unit* out) {
  return {text.size(), static_cast<std::size_t>(widen_portable(text, out) - out)};
}

}  // namespace

namespace utf8_widen_kernels {

std::uint8_t* widen_from(std::string_view text, std::size_t at, std::uint8_t* out) {
  return widen_run(reinterpret_cast<const unsigned char*>(text.data()), text.size(), at, out);
}
std::uint16_t* widen_from(std::string_view text, std::size_t at, std::uint16_t* out) {
  return widen_run(reinterpret_cast<const unsigned char*>(text.data()), text.size(), at, out);
}
std::uint32_t* widen_from(std::string_view text, std::size_t at, std::uint32_t* out) {
  return widen_run(reinterpret_cast<const unsigned char*>(text.data()), text.size(), at, out);
}

Utf8Shape measure_portable(std::string_view text) { return measure_run(text); }

Progress widen_portable(std::string_view text, std::uint8_t* out) {
  return widen_all_portable(text, out);
}
Progress widen_portable(std::string_view text, std::uint16_t* out) {
  return widen_all_portable(text, out);
}
Progress widen_portable(std::string_view text, std::uint32_t* out) {
  return widen_all_portable(text, out);
}

Utf8Shape measure_from(std::string_view text, std::size_t at, Utf8Shape shape) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  Tally tally;
  tally_bytes(data, at, text.size(), tally);
  return {shape.characters + (text.size() - at) - tally.continuations,
          std::max(shape.widest, widest_for(tally.largest))};
}

}  // namespace utf8_widen_kernels

Utf8Shape measure_utf8_with(SimdLevel level, std::string_view text) {
  return kernel_table().widening.at(level).measure(text);
}

Utf8Shape measure_utf8(std::string_view text) {
  const PayingKernels<WideningKernels>& chosen = kernel_table().chosen.widening;
  if (text.size() < chosen.pays_from) return measure_run(text);
  return chosen.kernels.measure(text);
}

void widen_utf8_with(SimdLevel level, std::string_view text, std::uint8_t* out) {
  widen_by(kernel_table().widening.at(level), text, out);
}
void widen_utf8_with(SimdLevel level, std::string_view text, std::uint16_t* out) {
  widen_by(kernel_table().widening.at(level), text, out);
}
void widen_utf8_with(SimdLevel level, std::string_view text, std::uint32_t* out) {
  widen_by(kernel_table().widening.at(level), text, out);
}

void widen_utf8(std::string_view text, std::uint8_t* out) { widen(text, out); }
void widen_utf8(std::string_view text, std::uint16_t* out) { widen(text, out); }
void widen_utf8(std::string_view text, std::uint32_t* out) { widen(text, out); }

}  // namespace quillform
