#pragma once
// Sixteen bytes of form text compared at once, with the vector instructions
// that every processor of the target has: SSE2 on x86-64, NEON (Advanced
// SIMD) on aarch64. The choice is made at compile time; other targets have
// no byte blocks and search eight bytes at a time instead.
//
// A comparison gives marks: a byte is marked when the high bit of its lane
// is set. Marks combine with `either`, and `bits` turns them into a mask
// with bit k set for byte k, which is what the search loops consume.
//
// The NEON code is the direct counterpart of the SSE2 code. NEON has no
// single instruction for the mask, so `bits` adds up the lanes' place
// values in two halves; `any` avoids the mask where it can.
// How fast this is, and whether another way of forming the mask pays, is
// still to be measured on arm64 hardware: emulation says nothing about it.

#include <cstddef>
#include <cstdint>

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)
#include <emmintrin.h>
#define QUILLFORM_BYTE_BLOCKS 1
#elif defined(QUILLFORM_AARCH64)
#include <arm_neon.h>
#define QUILLFORM_BYTE_BLOCKS 1
#endif

#if defined(QUILLFORM_BYTE_BLOCKS)

namespace quillform::scan {

class ByteBlock {
 public:
  static constexpr std::size_t kSize = 16;

#if defined(QUILLFORM_X86_64)
  using Marks = __m128i;

  static ByteBlock load(const char* at) { return ByteBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))); }
  Marks equal(char byte) const { return _mm_cmpeq_epi8(bytes_, _mm_set1_epi8(byte)); }
  // The mask instruction reads the high bits only: the bytes are their own
  // marks of 0x80 and above.
  Marks high() const { return bytes_; }
  // The bytes from `low` to `high`, two ASCII bytes; the signed comparisons
  // never mark a byte of 0x80 or above.
  Marks in_range(char low, char high) const {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes_, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(bytes_, _mm_set1_epi8(static_cast<char>(high + 1))));
  }
  // The block with `bits` set in every byte.
  ByteBlock with_bits(char bits) const { return ByteBlock(_mm_or_si128(bytes_, _mm_set1_epi8(bits))); }
  // Stores the block with the marked bytes replaced by `byte`; the marks
  // must cover whole lanes (from `equal` or `in_range`).
  void store_replacing(char* to, Marks where, char byte) const {
    const __m128i replaced = _mm_or_si128(_mm_andnot_si128(where, bytes_), _mm_and_si128(where, _mm_set1_epi8(byte)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), replaced);
  }
  static Marks none() { return _mm_setzero_si128(); }
  static Marks either(Marks a, Marks b) { return _mm_or_si128(a, b); }
  static Marks both(Marks a, Marks b) { return _mm_and_si128(a, b); }
  static unsigned bits(Marks marks) { return static_cast<unsigned>(_mm_movemask_epi8(marks)); }
  static bool any(Marks marks) { return bits(marks) != 0; }

 private:
  explicit ByteBlock(__m128i bytes) : bytes_(bytes) {}
  __m128i bytes_;
#else
  using Marks = uint8x16_t;

  static ByteBlock load(const char* at) { return ByteBlock(vld1q_u8(reinterpret_cast<const std::uint8_t*>(at))); }
  Marks equal(char byte) const { return vceqq_u8(bytes_, vdupq_n_u8(static_cast<std::uint8_t>(byte))); }
  Marks high() const { return bytes_; }
  // The bytes from `low` to `high`, two ASCII bytes: one unsigned
  // comparison of the distance from `low`.
  Marks in_range(char low, char high) const {
    return vcleq_u8(vsubq_u8(bytes_, vdupq_n_u8(static_cast<std::uint8_t>(low))),
                    vdupq_n_u8(static_cast<std::uint8_t>(high - low)));
  }
  ByteBlock with_bits(char bits) const { return ByteBlock(vorrq_u8(bytes_, vdupq_n_u8(static_cast<std::uint8_t>(bits)))); }
  void store_replacing(char* to, Marks where, char byte) const {
    vst1q_u8(reinterpret_cast<std::uint8_t*>(to), vbslq_u8(where, vdupq_n_u8(static_cast<std::uint8_t>(byte)), bytes_));
  }
  static Marks none() { return vdupq_n_u8(0); }
  static Marks either(Marks a, Marks b) { return vorrq_u8(a, b); }
  static Marks both(Marks a, Marks b) { return vandq_u8(a, b); }
  static unsigned bits(Marks marks) {
    // Each lane's high bit moved to its place in its half, then each half
    // summed across.
    const int8x16_t places = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    const uint8x16_t placed = vshlq_u8(vshrq_n_u8(marks, 7), places);
    return static_cast<unsigned>(vaddv_u8(vget_low_u8(placed))) |
           static_cast<unsigned>(vaddv_u8(vget_high_u8(placed))) << 8;
  }
  static bool any(Marks marks) { return vmaxvq_u8(marks) >= 0x80; }

 private:
  explicit ByteBlock(uint8x16_t bytes) : bytes_(bytes) {}
  uint8x16_t bytes_;
#endif
};

}  // namespace quillform::scan

#endif
