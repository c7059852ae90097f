// The AVX2 kernels of measuring and widening UTF-8, compiled for AVX2 with a
// function attribute and run only where the kernel table put them, on
// processors with AVX2 (the AVX-512 level uses them too).
//
// Into two- and four-byte units the kernel takes blocks of 32 bytes at fixed
// steps, none waiting for the one before it. A block of ASCII is widened
// whole. In any other, every byte is read as the last byte of a character,
// together with the three before it: a fixed shuffle puts each byte's window
// of four into a 32-bit slot, the continuation bytes at its end tell how many
// of the four belong to the character, and masks and multiply-adds join
// their bits. The slots of the bytes that end a character are then moved
// together (decode/x86/compress_units.hpp) and stored; the others are
// dropped.
//
// Into one-byte units the kernel takes blocks of 32 bytes at fixed steps
// too: such a text holds ASCII, the leads C2 and C3 and their continuations
// only, so each character is its last byte, 0x40 added after a C3, and the
// leads are packed out of the block.

#include <cstddef>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)

#include <immintrin.h>

#include <cstdint>
#include <string_view>

#include "decode/utf8_widen_kernels.hpp"
#include "decode/x86/avx2_target.hpp"
#include "decode/x86/compress_units.hpp"
#include "decode/x86/pack_bytes.hpp"

namespace quillform::utf8_widen_kernels {
namespace {

// Two 16-byte loads as the lanes of one register.
QUILLFORM_AVX2 inline __m256i lanes_at(const char* low, const char* high) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(first), _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The characters that end at four bytes of each lane, one per 32-bit slot,
// where each lane holds the sixteen bytes from four before its first byte.
// A slot takes the byte and the three before it, the last byte lowest.
// Those of them that belong to its character are the byte itself and, as
// long as the bytes after them are continuations, the bytes before: slot
// bytes of 0xFF where a byte is a continuation, plus one, carry up to the
// first byte that is none, and the bits that changed, moved up seven places,
// mark the bytes to keep. Each kept byte is masked down to its bits of the
// character (seven of ASCII, six of a continuation; a lead of two bytes has
// none set above its five) and joined to its neighbours by multiply-adds: a
// pair of bytes as low + 64 * high, a pair of those as low + 4096 * high.
// The third byte from the end is the lead of a three-byte character
// (1110xxxx) or a continuation of a four-byte one (10xxxxxx); under the
// mask 0x3F a lead would keep its bit 5, which its bit 6, shifted one place
// down, clears. The fourth can only be the lead of a four-byte character.
QUILLFORM_AVX2 inline __m256i characters_ending_in(__m256i lanes) {
  const __m256i windows = _mm256_shuffle_epi8(
      lanes, _mm256_setr_epi8(4, 3, 2, 1, 5, 4, 3, 2, 6, 5, 4, 3, 7, 6, 5, 4, 4, 3, 2, 1, 5, 4, 3, 2, 6, 5, 4, 3, 7, 6, 5, 4));
  // Signed, the continuation bytes are the ones below -64.
  const __m256i continuations = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), windows);
  const __m256i carried = _mm256_xor_si256(continuations, _mm256_sub_epi32(continuations, _mm256_set1_epi32(-1)));
  const __m256i kept = _mm256_or_si256(_mm256_slli_epi32(carried, 7), _mm256_set1_epi32(0x7F));
  const __m256i lead_bit = _mm256_and_si256(_mm256_srli_epi32(windows, 1), _mm256_set1_epi32(0x200000));
  const __m256i bits =
      _mm256_and_si256(_mm256_andnot_si256(lead_bit, windows), _mm256_and_si256(kept, _mm256_set1_epi32(0x073F3F7F)));
  const __m256i pairs = _mm256_maddubs_epi16(bits, _mm256_set1_epi16(0x4001));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x10000001));
}

// Thirty-two bytes of ASCII as 32 units.
QUILLFORM_AVX2 inline std::uint16_t* store_ascii(const char* data, std::uint16_t* out) {
  for (int half = 0; half < 2; ++half) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * half));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * half), _mm256_cvtepu8_epi16(bytes));
  }
  return out + 32;
}
QUILLFORM_AVX2 inline std::uint32_t* store_ascii(const char* data, std::uint32_t* out) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + 8 * quarter));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * quarter), _mm256_cvtepu8_epi32(bytes));
  }
  return out + 32;
}

// The characters that end at each of the 32 bytes at `data`, none of them
// of four bytes, in 16-bit units: positions 0..7 and 16..23 in `first`,
// 8..15 and 24..31 in `second` (the order of the lanes' byte unpacking).
// A byte's character reaches one byte back after a continuation and two
// after two: seven bits of ASCII or six of a continuation from the byte,
// six of a continuation or five of a two-byte lead from the one before (its
// bit 5 is clear), four of a three-byte lead from the one before that.
struct PlaneUnits {
  __m256i first;
  __m256i second;
};
QUILLFORM_AVX2 inline PlaneUnits plane_characters_ending_in(const char* data) {
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data - 1));
  const __m256i two_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data - 2));
  // Signed, the continuation bytes are the ones below -64.
  const __m256i below = _mm256_set1_epi8(-64);
  const __m256i continued = _mm256_cmpgt_epi8(below, last);
  const __m256i continued_twice = _mm256_and_si256(continued, _mm256_cmpgt_epi8(below, before));
  const __m256i low = _mm256_and_si256(last, _mm256_set1_epi8(0x7F));
  const __m256i middle = _mm256_and_si256(before, _mm256_and_si256(continued, _mm256_set1_epi8(0x3F)));
  // The lead's four bits, moved up four within their byte, so that as the
  // high byte of a unit they land at bit 12.
  const __m256i high =
      _mm256_slli_epi16(_mm256_and_si256(two_before, _mm256_and_si256(continued_twice, _mm256_set1_epi8(0x0F))), 4);
  const __m256i joined = _mm256_set1_epi16(0x4001);
  const __m256i zero = _mm256_setzero_si256();
  return {_mm256_or_si256(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(low, middle), joined), _mm256_unpacklo_epi8(zero, high)),
          _mm256_or_si256(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(low, middle), joined), _mm256_unpackhi_epi8(zero, high))};
}

// Eight 16-bit units, of which the first `count` count, stored as units.
QUILLFORM_AVX2 inline std::uint16_t* store_units(__m128i units, std::size_t count, std::uint16_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units);
  return out + count;
}
QUILLFORM_AVX2 inline std::uint32_t* store_units(__m128i units, std::size_t count, std::uint32_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu16_epi32(units));
  return out + count;
}

// The characters that end in the 32 bytes at `data`, marked in `ends`, none
// of them of four bytes, as units. Each store writes eight units, of which
// only the kept ones count; the callers leave room for them.
template <class Unit>
QUILLFORM_AVX2 inline Unit* store_plane_characters(const char* data, std::uint32_t ends, Unit* out) {
  const PlaneUnits units = plane_characters_ending_in(data);
  const unsigned masks[4] = {ends & 0xFF, ends >> 8 & 0xFF, ends >> 16 & 0xFF, ends >> 24};
  const auto keep = [](unsigned mask) { return reinterpret_cast<const char*>(compress_units::kKeep16[mask].bytes); };
  const __m256i first = _mm256_shuffle_epi8(units.first, lanes_at(keep(masks[0]), keep(masks[2])));
  const __m256i second = _mm256_shuffle_epi8(units.second, lanes_at(keep(masks[1]), keep(masks[3])));
  out = store_units(_mm256_castsi256_si128(first), pack_bytes::kKeptCount[masks[0]], out);
  out = store_units(_mm256_castsi256_si128(second), pack_bytes::kKeptCount[masks[1]], out);
  out = store_units(_mm256_extracti128_si256(first, 1), pack_bytes::kKeptCount[masks[2]], out);
  return store_units(_mm256_extracti128_si256(second, 1), pack_bytes::kKeptCount[masks[3]], out);
}

// The same for characters of any length, into four-byte units.
QUILLFORM_AVX2 inline std::uint32_t* store_characters(const char* data, std::uint32_t ends, std::uint32_t* out) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    const char* const at = data + 8 * quarter;
    const __m256i characters = characters_ending_in(lanes_at(at - 4, at));
    const unsigned mask = ends >> (8 * quarter) & 0xFF;
    const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(compress_units::kKeep32[mask].units));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(characters, order));
    out += pack_bytes::kKeptCount[mask];
  }
  return out;
}

// Into two-byte units every character fits 16 bits; into four-byte units a
// block takes the 16-bit reading unless a four-byte lead lies in it or in
// the three bytes before it, where a character ending in it may start.
QUILLFORM_AVX2 inline std::uint16_t* store_block(const char* data, std::uint32_t ends, std::uint16_t* out) {
  return store_plane_characters(data, ends, out);
}
QUILLFORM_AVX2 inline std::uint32_t* store_block(const char* data, std::uint32_t ends, std::uint32_t* out) {
  const __m256i reach = _mm256_max_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data - 3)),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data)));
  // Bytes from F0 on are the leads of four-byte characters.
  const __m256i four_byte_leads = _mm256_subs_epu8(reach, _mm256_set1_epi8(static_cast<char>(0xEF)));
  if (_mm256_testz_si256(four_byte_leads, four_byte_leads)) return store_plane_characters(data, ends, out);
  return store_characters(data, ends, out);
}

// Blocks of 32 bytes from the first character boundary at or past byte 4
// (every byte's window reaches three bytes back; the characters before are
// written one at a time), while 64 bytes are left: the characters of those
// outnumber the units of any store. A character that a block's end cuts is
// written by the next block, where it ends; the one the last block cuts
// starts the reference's part.
template <class Unit>
QUILLFORM_AVX2 inline Progress widen_blocks(std::string_view text, Unit* out) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  if (size < 68) return {0, 0};
  std::size_t at = 4;
  while (is_utf8_continuation(static_cast<unsigned char>(data[at]))) ++at;
  Unit* write = widen_from(text.substr(0, at), 0, out);
  // Signed, the bytes above -65 start a character (ASCII and lead bytes).
  const __m256i above_continuations = _mm256_set1_epi8(-65);
  for (; at + 64 <= size; at += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    if (_mm256_movemask_epi8(block) == 0) {
      write = store_ascii(data + at, write);
      continue;
    }
    // Byte i ends a character when byte i + 1 starts one.
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1));
    const auto ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(after, above_continuations)));
    write = store_block(data + at, ends, write);
  }
  while (is_utf8_continuation(static_cast<unsigned char>(data[at]))) --at;
  return {at, static_cast<std::size_t>(write - out)};
}

// A text whose widest character fits a byte: blocks of 32 bytes, each
// independent of the one before, so that the processor overlaps them. A block of ASCII is stored whole; any other has each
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

QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint8_t* out) {
  return widen_latin1(text, out);
}
QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint16_t* out) {
  return widen_blocks(text, out);
}
QUILLFORM_AVX2 Progress widen_avx2(std::string_view text, std::uint32_t* out) {
  return widen_blocks(text, out);
}

}  // namespace quillform::utf8_widen_kernels

#endif  // defined(QUILLFORM_X86_64)
