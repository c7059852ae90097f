#include "decode/short_key.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "decode/byte_block.hpp"
#include "decode/hex_digit.hpp"
#include "platform/compiler.hpp"

namespace quillform {

#if defined(QUILLFORM_BYTE_BLOCKS)
namespace {

using scan::ByteBlock;

// A text is read as kBlocks blocks of sixteen bytes, as few as hold it (two
// for texts of up to 32 bytes, three up to 48, four up to 64): each escape
// copies a span of the blocks. One bit per byte marks them.
template <std::size_t kBlocks>
using ByteBits = std::conditional_t<kBlocks == 2, std::uint32_t, std::uint64_t>;
template <std::size_t kBlocks>
inline constexpr std::size_t kSpan = kBlocks * ByteBlock::kSize;

template <std::size_t kBlocks>
struct Blocks {
  ByteBlock at[kBlocks];
};

template <std::size_t kBlocks, std::size_t... kIndex>
QUILLFORM_ALWAYS_INLINE Blocks<kBlocks> load_blocks(const char* data, std::index_sequence<kIndex...>) {
  return {{ByteBlock::load(data + kIndex * ByteBlock::kSize)...}};
}

// The bytes that `pick` marks in each block, as one word of bits.
template <std::size_t kBlocks, class Pick>
QUILLFORM_ALWAYS_INLINE ByteBits<kBlocks> bits_of(const Blocks<kBlocks>& blocks, Pick pick) {
  ByteBits<kBlocks> bits = 0;
  for (std::size_t k = 0; k < kBlocks; ++k) {
    bits |= static_cast<ByteBits<kBlocks>>(ByteBlock::bits(pick(blocks.at[k]))) << (k * ByteBlock::kSize);
  }
  return bits;
}

template <std::size_t kBlocks>
QUILLFORM_ALWAYS_INLINE void copy_span(char* to, const char* from) {
  std::memcpy(to, from, kSpan<kBlocks>);
}

// Decodes the `size` bytes at `data` (no '+' among them), of which
// 2 * kSpan may be read; `percents` marks their '%'. An escape "%XY" at
// position p of the text lands at p - 2e in the decoded text, e the escapes
// before it; the bytes after it, up to the next one, are copied with it as
// a whole span of blocks, which the next escape overwrites from where it
// lands. The first span is copied in the same way, so every byte is
// written, and none past 2 * kSpan is read.
template <std::size_t kBlocks>
QUILLFORM_ALWAYS_INLINE std::optional<Text> decode_escapes(const char* data, std::size_t size,
                                                           ByteBits<kBlocks> percents, TextStore& store) {
  // Each copy writes a whole span, up to kSpan bytes past the text's end.
  char* const out = store.reserve(size + kSpan<kBlocks>);
  copy_span<kBlocks>(out, data);
  std::size_t removed = 0;
  for (ByteBits<kBlocks> left = percents; left != 0; left &= left - 1) {
    const auto at = static_cast<std::size_t>(bits::trailing_zeros(left));
    // A digit that is none is -1, all bits set, which makes the value
    // negative; a first digit of 8 or more makes it 0x80 or more.
    const int value = kHexValue[static_cast<unsigned char>(data[at + 1])] << 4 |
                      kHexValue[static_cast<unsigned char>(data[at + 2])];
    // A '%' that starts no escape, and an escape of a byte outside ASCII,
    // are left to the general decoder; the reservation is simply not kept.
    if (static_cast<unsigned>(value) >= 0x80) return std::nullopt;
    char* const write = out + at - removed;
    *write = static_cast<char>(value);
    copy_span<kBlocks>(write + 1, data + at + 3);
    removed += 2;
  }
  return Text::decoded(store.keep(size - removed), true);
}

// A text with both '+' and escapes is first copied with spaces in place of
// its '+': a '+' is no hexadecimal digit, and neither is a space, so the
// escapes stay what they were. Out of line, so that the other texts do not
// pay for the copy's room.
template <std::size_t kBlocks>
QUILLFORM_NOINLINE std::optional<Text> decode_spaced_escapes(const char* data, std::size_t size,
                                                             ByteBits<kBlocks> percents, TextStore& store) {
  char spaced[2 * kSpan<kBlocks>];
  for (std::size_t at = 0; at < sizeof spaced; at += ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(data + at);
    block.store_replacing(spaced + at, block.equal('+'), ' ');
  }
  return decode_escapes<kBlocks>(spaced, size, percents, store);
}

// Whether a '%' of `percents` is followed by a digit of 8 or more, which
// starts an escape of a byte outside ASCII if it starts one at all.
template <std::size_t kBlocks>
QUILLFORM_ALWAYS_INLINE bool any_escape_outside_ascii(const char* data, ByteBits<kBlocks> percents) {
  const Blocks<kBlocks> next = load_blocks<kBlocks>(data + 1, std::make_index_sequence<kBlocks>());
  const ByteBits<kBlocks> high_digits = bits_of(next, [](const ByteBlock& block) { return high_hex_digits(block); });
  return (percents & high_digits) != 0;
}

// `size` is at least 1 and at most kSpan; 2 * kSpan bytes at `data` may be
// read.
template <std::size_t kBlocks>
QUILLFORM_ALWAYS_INLINE std::optional<Text> decode_reachable(const char* data, std::size_t size, TextStore& store) {
  using Bits = ByteBits<kBlocks>;
  const Blocks<kBlocks> blocks = load_blocks<kBlocks>(data, std::make_index_sequence<kBlocks>());
  const Bits inside = ~Bits{0} >> (8 * sizeof(Bits) - size);
  const Bits percents = bits_of(blocks, [](const ByteBlock& block) { return block.equal('%'); }) & inside;
  const Bits others = bits_of(blocks, [](const ByteBlock& block) {
                        return ByteBlock::either(block.equal('+'), block.high());
                      }) & inside;
  // A '%' in the last two bytes starts no escape.
  if ((percents & ~(inside >> 2)) != 0) return std::nullopt;
  if (others == 0) {
    // A text with nothing to change is left as it is, by the general decoder.
    if (percents == 0) return std::nullopt;
    return decode_escapes<kBlocks>(data, size, percents, store);
  }
  if ((bits_of(blocks, [](const ByteBlock& block) { return block.high(); }) & inside) != 0) return std::nullopt;
  if (percents != 0) {
    // Most texts with both are words of a script outside ASCII, which the
    // general decoder takes: they are let go before the copy with spaces.
    if (any_escape_outside_ascii<kBlocks>(data, percents)) return std::nullopt;
    return decode_spaced_escapes<kBlocks>(data, size, percents, store);
  }
  // Words joined by '+': the blocks are written with spaces for them.
  char* const out = store.reserve(kSpan<kBlocks>);
  for (std::size_t k = 0; k < kBlocks; ++k) {
    blocks.at[k].store_replacing(out + k * ByteBlock::kSize, blocks.at[k].equal('+'), ' ');
  }
  return Text::decoded(store.keep(size), true);
}

template <std::size_t kBlocks>
QUILLFORM_ALWAYS_INLINE std::optional<Text> decode_within(std::string_view raw, const char* readable_end,
                                                          TextStore& store) {
  constexpr std::size_t kReach = 2 * kSpan<kBlocks>;
  if (readable_end != nullptr && static_cast<std::size_t>(readable_end - raw.data()) >= kReach) {
    return decode_reachable<kBlocks>(raw.data(), raw.size(), store);
  }
  // Near the end of the body: the text is copied where it may be read on.
  char staged[kReach] = {};
  std::memcpy(staged, raw.data(), raw.size());
  return decode_reachable<kBlocks>(staged, raw.size(), store);
}

}  // namespace

std::optional<Text> decode_short_ascii(std::string_view raw, const char* readable_end, TextStore& store) {
  const std::size_t size = raw.size();
  if (size == 0 || size > kShortTextLength) return std::nullopt;
  if (size <= kSpan<2>) return decode_within<2>(raw, readable_end, store);
  if (size <= kSpan<3>) return decode_within<3>(raw, readable_end, store);
  return decode_within<4>(raw, readable_end, store);
}

#else

std::optional<Text> decode_short_ascii(std::string_view, const char*, TextStore&) { return std::nullopt; }

#endif

}  // namespace quillform
