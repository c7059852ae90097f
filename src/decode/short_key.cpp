#include "decode/short_key.hpp"

#include <cstdint>
#include <cstring>

#include "decode/byte_block.hpp"
#include "decode/hex_digit.hpp"
#include "platform/compiler.hpp"

namespace quillform {

#if defined(QUILLFORM_BYTE_BLOCKS)
namespace {

using scan::ByteBlock;

QUILLFORM_ALWAYS_INLINE void copy_block(char* to, const char* from) { std::memcpy(to, from, ByteBlock::kSize); }

// Decodes the `size` bytes at `data` (no '+' among them), of which
// kShortTextReach may be read; `percents` marks their '%'. An escape "%XY"
// at position p of the text lands at p - 2e in the decoded text, e the
// escapes before it; the bytes after it, up to the next one, are copied
// with it as two whole blocks, which the next escape overwrites from where
// it lands. The first two blocks are copied in the same way, so every byte
// is written, and none past kShortTextReach is read.
QUILLFORM_ALWAYS_INLINE std::optional<Text> decode_escapes(const char* data, std::size_t size, std::uint32_t percents,
                                                           TextStore& store) {
  // Each copy writes two blocks, up to 32 bytes past the text's end.
  char* const out = store.reserve(size + 2 * ByteBlock::kSize);
  copy_block(out, data);
  copy_block(out + ByteBlock::kSize, data + ByteBlock::kSize);
  std::size_t removed = 0;
  for (std::uint32_t left = percents; left != 0; left &= left - 1) {
    const std::size_t at = bits::trailing_zeros(left);
    // A digit that is none is -1, all bits set, which makes the value
    // negative; a first digit of 8 or more makes it 0x80 or more.
    const int value = kHexValue[static_cast<unsigned char>(data[at + 1])] << 4 |
                      kHexValue[static_cast<unsigned char>(data[at + 2])];
    // A '%' that starts no escape, and an escape of a byte outside ASCII,
    // are left to the general decoder; the reservation is simply not kept.
    if (static_cast<unsigned>(value) >= 0x80) return std::nullopt;
    char* const write = out + at - removed;
    *write = static_cast<char>(value);
    copy_block(write + 1, data + at + 3);
    copy_block(write + 1 + ByteBlock::kSize, data + at + 3 + ByteBlock::kSize);
    removed += 2;
  }
  return Text::decoded(store.keep(size - removed), true);
}

// A text with both '+' and escapes is first copied with spaces in place of
// its '+': a '+' is no hexadecimal digit, and neither is a space, so the
// escapes stay what they were. Out of line, so that the other texts do not
// pay for the copy's room.
QUILLFORM_NOINLINE std::optional<Text> decode_spaced_escapes(const char* data, std::size_t size,
                                                             std::uint32_t percents, TextStore& store) {
  char spaced[kShortTextReach];
  for (std::size_t at = 0; at < kShortTextReach; at += ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(data + at);
    block.store_replacing(spaced + at, block.equal('+'), ' ');
  }
  return decode_escapes(spaced, size, percents, store);
}

QUILLFORM_ALWAYS_INLINE std::optional<Text> decode_reachable(const char* data, std::size_t size, TextStore& store) {
  const ByteBlock low = ByteBlock::load(data);
  const ByteBlock high = ByteBlock::load(data + ByteBlock::kSize);
  const auto inside = static_cast<std::uint32_t>((std::uint64_t{1} << size) - 1);
  const auto marks = [](ByteBlock::Marks first, ByteBlock::Marks second) {
    return ByteBlock::bits(first) | ByteBlock::bits(second) << ByteBlock::kSize;
  };
  const ByteBlock::Marks low_pluses = low.equal('+');
  const ByteBlock::Marks high_pluses = high.equal('+');
  const std::uint32_t percents = marks(low.equal('%'), high.equal('%')) & inside;
  const std::uint32_t others =
      marks(ByteBlock::either(low_pluses, low.high()), ByteBlock::either(high_pluses, high.high())) & inside;
  // A '%' in the last two bytes starts no escape.
  if ((percents & ~(inside >> 2)) != 0) return std::nullopt;
  if (others == 0) {
    // A text with nothing to change is left as it is, by the general decoder.
    if (percents == 0) return std::nullopt;
    return decode_escapes(data, size, percents, store);
  }
  if ((marks(low.high(), high.high()) & inside) != 0) return std::nullopt;
  if (percents != 0) return decode_spaced_escapes(data, size, percents, store);
  // Words joined by '+': the two blocks are written with spaces for them.
  char* const out = store.reserve(2 * ByteBlock::kSize);
  low.store_replacing(out, low_pluses, ' ');
  high.store_replacing(out + ByteBlock::kSize, high_pluses, ' ');
  return Text::decoded(store.keep(size), true);
}

}  // namespace

std::optional<Text> decode_short_ascii(std::string_view raw, const char* readable_end, TextStore& store) {
  const std::size_t size = raw.size();
  if (size > kShortTextLength) return std::nullopt;
  if (readable_end != nullptr && static_cast<std::size_t>(readable_end - raw.data()) >= kShortTextReach) {
    return decode_reachable(raw.data(), size, store);
  }
  // Near the end of the body: the text is copied where it may be read on.
  char staged[kShortTextReach] = {};
  std::memcpy(staged, raw.data(), size);
  return decode_reachable(staged, size, store);
}

#else

std::optional<Text> decode_short_ascii(std::string_view, const char*, TextStore&) { return std::nullopt; }

#endif

}  // namespace quillform
