#pragma once
// What the pair splitter needs to know of up to 64 bytes of a form body, found
// at once: one mask each for '&', for '=' and for the bytes that decoding may
// change or that need the UTF-8 check ('+', '%', 0x80 and above), bit k for
// byte k. The splitter reads pair after pair out of the same masks, so a body
// of short pairs costs a few block compares per 64 bytes rather than a search
// per pair, and the end of one pair is found without waiting on a search for
// the end of the one before. Byte blocks build the masks where the target has
// them; the portable build, one byte at a time, gives the same masks.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/byte_block.hpp"
#include "decode/segment_scan.hpp"

namespace quillform {

// The bytes one set of masks covers, a bit each in a 64-bit word.
inline constexpr std::size_t kSeparatorWindow = 64;

struct SeparatorMasks {
  std::uint64_t ampersands = 0;
  std::uint64_t equals = 0;
  std::uint64_t special = 0;

  bool operator==(const SeparatorMasks&) const = default;
};

namespace separator_detail {

#if defined(QUILLFORM_BYTE_BLOCKS)
// The masks of 64 readable bytes, sixteen at a time.
inline SeparatorMasks block_masks(const char* data) {
  using scan::ByteBlock;
  SeparatorMasks masks;
  for (unsigned block = 0; block < kSeparatorWindow / ByteBlock::kSize; ++block) {
    const ByteBlock bytes = ByteBlock::load(data + block * ByteBlock::kSize);
    const unsigned shift = block * ByteBlock::kSize;
    masks.ampersands |= std::uint64_t{ByteBlock::bits(bytes.equal('&'))} << shift;
    masks.equals |= std::uint64_t{ByteBlock::bits(bytes.equal('='))} << shift;
    masks.special |=
        std::uint64_t{ByteBlock::bits(ByteBlock::either(ByteBlock::either(bytes.equal('%'), bytes.equal('+')), bytes.high()))}
        << shift;
  }
  return masks;
}
#endif

}  // namespace separator_detail

// The masks of the first `size` bytes at `data` (of at most 64; more are
// ignored), one byte at a time.
inline SeparatorMasks separator_masks_portable(const char* data, std::size_t size) {
  SeparatorMasks masks;
  const std::size_t count = size < kSeparatorWindow ? size : kSeparatorWindow;
  for (std::size_t at = 0; at < count; ++at) {
    const auto byte = static_cast<unsigned char>(data[at]);
    const std::uint64_t bit = std::uint64_t{1} << at;
    if (byte == '&') masks.ampersands |= bit;
    if (byte == '=') masks.equals |= bit;
    if (segment_detail::kSpecialBytes[byte]) masks.special |= bit;
  }
  return masks;
}

// The same masks, from byte blocks where the target has them. Fewer than 64
// bytes are copied out first, so nothing past `size` is read; they leave
// the bits past `size` clear.
inline SeparatorMasks separator_masks(const char* data, std::size_t size) {
#if defined(QUILLFORM_BYTE_BLOCKS)
  if (size >= kSeparatorWindow) return separator_detail::block_masks(data);
  char padded[kSeparatorWindow] = {};
  std::memcpy(padded, data, size);
  return separator_detail::block_masks(padded);
#else
  return separator_masks_portable(data, size);
#endif
}

}  // namespace quillform
