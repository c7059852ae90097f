// The AVX2 kernels of measuring and widening UTF-8, compiled for AVX2 with a
// function attribute and run only where the kernel table put them, on
// processors with AVX2 (the AVX-512 level uses them too).
//
// Widening looks at the text a window of twelve bytes at a time: the mask
// of the bytes that end a character picks a step of the table
// (decode/utf8_widen_tables.hpp), whose byte shuffle moves the first
// characters' bytes into 16- or 32-bit slots; masks and shifts then join
// each slot's bits into its character. Sixteen bytes of ASCII are taken
// whole. A step may store more units than it has characters, so the kernel
// stops while 64 bytes are left, at least sixteen characters: the reference
// finishes. Long texts are cut into runs whose steps interleave.
//
// Into one-byte units the kernel takes blocks of 32 bytes at fixed steps
// instead: such a text holds ASCII, the leads C2 and C3 and their
// continuations only, so each character is its last byte, 0x40 added after
// a C3, and the leads are packed out of the block.

#include <cstddef>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)

#include <immintrin.h>

#include <cstdint>
#include <string_view>

#include "decode/utf8_widen_kernels.hpp"
#include "decode/x86/avx2_target.hpp"
#include "decode/x86/pack_bytes.hpp"
#include "decode/x86/utf8_widen_tables.hpp"

namespace quillform::utf8_widen_kernels {
namespace {

using utf8_widen_tables::Step;
using utf8_widen_tables::Tables;

// The characters of one step, in 16-bit slots (the two-byte form) or in
// 32-bit slots (the others). Each byte is masked down to its bits of the
// character (seven of an ASCII byte, six of a continuation, five, four or
// three of a lead), then neighbouring bytes are joined by multiply-adds:
// a pair of bytes as low + 64 * high, a pair of those as low + 4096 * high.
QUILLFORM_AVX2 inline __m128i two_byte_characters(__m128i slots) {
  const __m128i bits = _mm_and_si128(slots, _mm_set1_epi16(0x1F7F));
  return _mm_maddubs_epi16(bits, _mm_set1_epi16(0x4001));
}

QUILLFORM_AVX2 inline __m128i four_byte_characters(__m128i slots) {
  // The third byte from the end is the lead of a three-byte character
  // (1110xxxx) or a continuation of a four-byte one (10xxxxxx). Under the
  // mask 0x3F a lead would keep its bit 5: its bit 6, which a continuation
  // lacks, shifted one place down clears it.
  const __m128i lead_bit = _mm_and_si128(_mm_srli_epi32(slots, 1), _mm_set1_epi32(0x200000));
  const __m128i bits = _mm_and_si128(_mm_andnot_si128(lead_bit, slots), _mm_set1_epi32(0x073F3F7F));
  const __m128i pairs = _mm_maddubs_epi16(bits, _mm_set1_epi16(0x4001));
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x10000001));
}

// Up to three bytes: the third from the end is always a lead.
QUILLFORM_AVX2 inline __m128i three_byte_characters(__m128i slots) {
  const __m128i bits = _mm_and_si128(slots, _mm_set1_epi32(0x000F3F7F));
  const __m128i pairs = _mm_maddubs_epi16(bits, _mm_set1_epi16(0x4001));
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x10000001));
}

QUILLFORM_AVX2 inline std::uint64_t bits_of(__m256i bytes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// The characters that start in `count` bytes: those that are no
// continuation.
QUILLFORM_AVX2 inline std::size_t characters_in(const char* data, std::size_t count) {
  const __m256i below = _mm256_set1_epi8(-64);
  std::size_t continuations = 0;
  std::size_t at = 0;
  for (; at + 32 <= count; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    continuations += static_cast<std::size_t>(bits::set_bits(bits_of(_mm256_cmpgt_epi8(below, block))));
  }
  for (; at < count; ++at) continuations += (static_cast<unsigned char>(data[at]) & 0xC0) == 0x80;
  return count - continuations;
}

// One step: the characters of the window at `data`, stored at `out`, and
// how many bytes and characters they were. The step's form and a run of
// ASCII pick their readings of the bytes without a branch: in mixed text
// they change at random, and a branch would be mispredicted half the time.
// A store may write up to sixteen units, some past the step's characters,
// which later steps overwrite; the callers' bounds leave room for them.
struct Taken {
  std::size_t bytes;
  std::size_t characters;
};

// Signed, the bytes above -65 start a character (ASCII and lead bytes).
QUILLFORM_AVX2 inline Step step_of(const Tables& tables, __m128i block, unsigned& high) {
  high = static_cast<unsigned>(_mm_movemask_epi8(block));
  const auto starts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(block, _mm_set1_epi8(-65))));
  // Byte i ends a character when byte i + 1 starts one.
  return tables.steps[(starts >> 1) & ((1u << utf8_widen_tables::kWindow) - 1)];
}

QUILLFORM_AVX2 inline __m128i slots_of(const Tables& tables, __m128i block, Step step) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(
      reinterpret_cast<const char*>(tables.shuffles.data()) + utf8_widen_tables::step_shuffle_offset(step)));
  return _mm_shuffle_epi8(block, shuffle);
}

QUILLFORM_AVX2 inline __m128i wide_of(Step step) {
  return _mm_set1_epi8(utf8_widen_tables::step_is_wide(step) ? -1 : 0);
}

// Two-byte units: steps of either form, or sixteen bytes of ASCII.
QUILLFORM_ALWAYS_INLINE QUILLFORM_AVX2 Taken widen_step(const Tables& tables, const char* data, std::uint16_t* out) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  unsigned high;
  const Step step = step_of(tables, block, high);
  const __m128i slots = slots_of(tables, block, step);
  const __m128i three = three_byte_characters(slots);
  const __m128i characters = _mm_blendv_epi8(two_byte_characters(slots), _mm_packus_epi32(three, three), wide_of(step));
  const bool ascii = (high & 0xFFFF) == 0;
  const __m256i units = _mm256_blendv_epi8(_mm256_castsi128_si256(characters), _mm256_cvtepu8_epi16(block),
                                           _mm256_set1_epi8(ascii ? -1 : 0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), units);
  return ascii ? Taken{16, 16} : Taken{utf8_widen_tables::step_bytes(step), utf8_widen_tables::step_characters(step)};
}

// Four-byte units: steps of either form, in two stores of four units each;
// the second holds characters of a two-byte step only, and is overwritten
// by the next step otherwise. The table's steps take eight characters of
// ASCII at a time.
QUILLFORM_ALWAYS_INLINE QUILLFORM_AVX2 Taken widen_step(const Tables& tables, const char* data, std::uint32_t* out) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  unsigned high;
  const Step step = step_of(tables, block, high);
  if (high == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi32(block));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_cvtepu8_epi32(_mm_srli_si128(block, 8)));
    return {16, 16};
  }
  const __m128i slots = slots_of(tables, block, step);
  const __m128i two = two_byte_characters(slots);
  // The four-byte reading is right for every character of up to four bytes.
  const __m128i first = _mm_blendv_epi8(_mm_cvtepu16_epi32(two), four_byte_characters(slots), wide_of(step));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_cvtepu16_epi32(_mm_srli_si128(two, 8)));
  return {utf8_widen_tables::step_bytes(step), utf8_widen_tables::step_characters(step)};
}

// One run of the text: bytes [at, end) widened into `out`. A run steps
// while 64 bytes or more are left of it, which hold sixteen characters or
// more: room for any store of a step.
template <class Unit>
struct Run {
  std::size_t at;
  std::size_t end;
  Unit* out;

  bool going() const { return at + 64 <= end; }
  QUILLFORM_ALWAYS_INLINE QUILLFORM_AVX2 void step(const Tables& tables, const char* data) {
    const Taken taken = widen_step(tables, data + at, out);
    at += taken.bytes;
    out += taken.characters;
  }
};

// Each step waits for the one before it (its table entry gives the next
// step's position), so a long text is cut into runs at character
// boundaries, and the steps of the runs interleaved: the processor works on
// all of them at once. Every run but the last is finished here by the
// reference; the last one's progress is reported.
constexpr std::size_t kRuns = kWidenRuns;
constexpr std::size_t kRunsFrom = 1024;

template <class Unit>
QUILLFORM_AVX2 inline Progress widen(std::string_view text, Unit* out, const Utf8RunStarts* counted) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  const Tables& tables = utf8_widen_tables::tables();
  if (size < kRunsFrom) {
    Run<Unit> run{0, size, out};
    while (run.going()) run.step(tables, data);
    return {run.at, static_cast<std::size_t>(run.out - out)};
  }
  Run<Unit> runs[kRuns];
  std::size_t start = 0;
  Unit* start_out = out;
  for (std::size_t k = 0; k < kRuns; ++k) {
    const std::size_t end = k + 1 < kRuns ? widen_run_start(text, k + 1) : size;
    runs[k] = Run<Unit>{start, end, start_out};
    if (k + 1 < kRuns) {
      start_out = counted != nullptr ? out + counted->characters[k] : start_out + characters_in(data + start, end - start);
    }
    start = end;
  }
  while (runs[0].going() && runs[1].going() && runs[2].going() && runs[3].going()) {
    runs[0].step(tables, data);
    runs[1].step(tables, data);
    runs[2].step(tables, data);
    runs[3].step(tables, data);
  }
  for (Run<Unit>& run : runs) {
    while (run.going()) run.step(tables, data);
  }
  for (std::size_t k = 0; k + 1 < kRuns; ++k) widen_from(text.substr(0, runs[k].end), runs[k].at, runs[k].out);
  const Run<Unit>& last = runs[kRuns - 1];
  return {last.at, static_cast<std::size_t>(last.out - out)};
}

// A text whose widest character fits a byte: blocks of 32 bytes, each
// independent of the one before, so that the processor overlaps them with
// no need for runs. A block of ASCII is stored whole; any other has each
// byte adjusted by the one before it (a continuation after C3 gains 0x40;
// nothing else follows a lead) and its leads dropped. A lead that ends a
// block is dropped there and its continuation, at the start of the next,
// reads it. The stores of a block write 32 bytes from where it starts: the
// loop stops while 64 bytes are left, which hold 32 characters or more.
QUILLFORM_AVX2 inline Progress widen_latin1(std::string_view text, std::uint8_t* out) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  if (size < 64) return {0, 0};
  // The first character is written here, so that every block has a byte
  // before it to read.
  const auto first = static_cast<unsigned char>(data[0]);
  std::size_t at = first < 0x80 ? 1 : 2;
  std::uint8_t* write = out;
  *write++ = static_cast<std::uint8_t>(first < 0x80 ? first : (first & 0x03) << 6 | (data[1] & 0x3F));
  const __m256i after_c3 = _mm256_set1_epi8(static_cast<char>(0xC3));
  const __m256i above_continuations = _mm256_set1_epi8(-65);
  for (; at + 64 <= size; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(block));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(write), block);
      write += 32;
      continue;
    }
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at - 1));
    const __m256i raised = _mm256_and_si256(_mm256_cmpeq_epi8(before, after_c3), _mm256_set1_epi8(0x40));
    const __m256i units = _mm256_add_epi8(block, raised);
    // Signed, leads lie above -65 and below 0.
    const unsigned leads = high & static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(block, above_continuations)));
    const unsigned keep = ~leads;
    write = pack_bytes::pack_lane(_mm256_castsi256_si128(units), keep & 0xFFFF, write);
    write = pack_bytes::pack_lane(_mm256_extracti128_si256(units, 1), keep >> 16, write);
  }
  // A lead dropped at the end of the last block starts the reference's part.
  if (static_cast<unsigned char>(data[at - 1]) >= 0xC0) --at;
  return {at, static_cast<std::size_t>(write - out)};
}

}  // namespace

QUILLFORM_AVX2 Utf8Shape measure_avx2(std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  // Signed, the continuation bytes are the ones below -64.
  const __m256i below = _mm256_set1_epi8(-64);
  __m256i largest = _mm256_setzero_si256();
  std::size_t continuations = 0;
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    largest = _mm256_max_epu8(largest, block);
    const auto marks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(below, block)));
    continuations += static_cast<std::size_t>(bits::set_bits(marks));
  }
  const unsigned top = avx2::largest_byte(largest);
  // The blocks' shape, with the largest byte standing in for its character.
  return measure_from(text, at, Utf8Shape{at - continuations, widest_for(top)});
}

QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint8_t* out, const Utf8RunStarts*) {
  return widen_latin1(text, out);
}
QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint16_t* out, const Utf8RunStarts* runs) {
  return widen(text, out, runs);
}
QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint32_t* out, const Utf8RunStarts* runs) {
  return widen(text, out, runs);
}

}  // namespace quillform::utf8_widen_kernels

#endif  // defined(QUILLFORM_X86_64)
