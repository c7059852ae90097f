#pragma once
// The scan that splits off one segment of a form body: the first '=' (if it
// comes before the next '&') ends the key, then the '&' ends the value. The
// same pass tells whether the key and the value hold any byte that decoding
// changes or that is not ASCII, so most short keys and values need no
// decoding at all. The scan runs sixteen bytes at a time in byte blocks
// where the target has them, and one byte at a time for the rest; the
// portable scan, all of it one byte at a time, gives the same answers.

#include <array>
#include <cstddef>

#include "decode/byte_block.hpp"
#include "decode/byte_scan.hpp"
#include "platform/compiler.hpp"

namespace quillform {

struct SegmentScan {
  std::size_t equals;  // where the key ends with '=', or the size if none does
  std::size_t end;     // where the segment ends with '&', or the size
  bool key_special;
  bool value_special;

  bool operator==(const SegmentScan&) const = default;
};

namespace segment_detail {

// How long a value is classified along with the search for its end. Past
// this, a value already known to need decoding is only searched for its
// '&', which the library's search does faster.
constexpr std::size_t kClassifiedValue = 64;

// Bytes that decoding may change or that need the UTF-8 check.
constexpr std::array<bool, 256> kSpecialBytes = [] {
  std::array<bool, 256> table{};
  table['+'] = true;
  table['%'] = true;
  for (int byte = 0x80; byte < 256; ++byte) table[byte] = true;
  return table;
}();

// The bits below `count` of a block mask.
inline unsigned below(std::size_t count) { return (1u << count) - 1u; }

// The scan from `at` on, one byte at a time, with what the bytes before it
// gave; `scan.end` is still the size.
inline SegmentScan finish_bytes(const char* data, std::size_t size, std::size_t at, SegmentScan scan) {
  for (; at < size; ++at) {
    const char byte = data[at];
    if (byte == '&') {
      scan.end = at;
      break;
    }
    if (byte == '=' && scan.equals == size) {
      scan.equals = at;
      continue;
    }
    const bool special = kSpecialBytes[static_cast<unsigned char>(byte)];
    if (scan.equals == size) {
      scan.key_special = scan.key_special || special;
    } else {
      scan.value_special = scan.value_special || special;
    }
  }
  return scan;
}

}  // namespace segment_detail

// The scan of the segment at the start of `data`, one byte at a time.
inline SegmentScan scan_segment_portable(const char* data, std::size_t size) {
  return segment_detail::finish_bytes(data, size, 0, SegmentScan{size, size, false, false});
}

#if defined(QUILLFORM_BYTE_BLOCKS)
namespace segment_detail {

// The bytes of a block that decoding may change or that need the UTF-8
// check.
inline scan::ByteBlock::Marks special_bytes(const scan::ByteBlock& block) {
  using scan::ByteBlock;
  return ByteBlock::either(ByteBlock::either(block.equal('%'), block.equal('+')), block.high());
}

// The value's blocks from `at` on, its '=' at `scan.equals` and
// `scan.value_special` telling whether its bytes before `at` need decoding.
// The special bytes of the blocks before its '&' are gathered in marks and
// read once, where it ends, rather than tested block by block.
inline SegmentScan scan_value(const char* data, std::size_t size, std::size_t at, SegmentScan scan) {
  using scan::ByteBlock;
  ByteBlock::Marks special = ByteBlock::none();
  for (; at + ByteBlock::kSize <= size; at += ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(data + at);
    const unsigned ampersands = ByteBlock::bits(block.equal('&'));
    if (ampersands != 0) {
      const auto last = static_cast<std::size_t>(bits::trailing_zeros(ampersands));
      scan.value_special = scan.value_special || ByteBlock::any(special) ||
                           (ByteBlock::bits(special_bytes(block)) & below(last)) != 0;
      scan.end = at + last;
      return scan;
    }
    special = ByteBlock::either(special, special_bytes(block));
    // A long value already known to need decoding is only searched for its
    // end.
    if (at + ByteBlock::kSize - scan.equals > kClassifiedValue && (scan.value_special || ByteBlock::any(special))) {
      at += ByteBlock::kSize;
      scan.value_special = true;
      scan.end = at + scan::find_byte(data + at, size - at, '&');
      return scan;
    }
  }
  scan.value_special = scan.value_special || ByteBlock::any(special);
  // The last bytes of the body, one at a time.
  return finish_bytes(data, size, at, scan);
}

}  // namespace segment_detail
#endif

// The scan of the segment at the start of `data`. The key's blocks before
// its first separator only add to whether it needs decoding, which is
// gathered in marks and read once, where the key ends.
inline SegmentScan scan_segment(const char* data, std::size_t size) {
#if defined(QUILLFORM_BYTE_BLOCKS)
  using scan::ByteBlock;
  using segment_detail::below;
  using segment_detail::special_bytes;
  SegmentScan scan{size, size, false, false};
  ByteBlock::Marks key_special = ByteBlock::none();
  std::size_t at = 0;
  for (; at + ByteBlock::kSize <= size; at += ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(data + at);
    const ByteBlock::Marks ampersands = block.equal('&');
    const unsigned separators = ByteBlock::bits(ByteBlock::either(ampersands, block.equal('=')));
    if (separators == 0) {
      key_special = ByteBlock::either(key_special, special_bytes(block));
      continue;
    }
    const unsigned special = ByteBlock::bits(special_bytes(block));
    const auto first = static_cast<std::size_t>(bits::trailing_zeros(separators));
    scan.key_special = ByteBlock::any(key_special) || (special & below(first)) != 0;
    if (data[at + first] == '&') {
      scan.end = at + first;
      return scan;
    }
    scan.equals = at + first;
    // The value starts after the '=', in this block.
    const unsigned value_bits = ~below(first + 1);
    const unsigned value_ampersands = ByteBlock::bits(ampersands) & value_bits;
    const unsigned value_special = special & value_bits;
    if (value_ampersands != 0) {
      const auto last = static_cast<std::size_t>(bits::trailing_zeros(value_ampersands));
      scan.value_special = (value_special & below(last)) != 0;
      scan.end = at + last;
      return scan;
    }
    scan.value_special = value_special != 0;
    return segment_detail::scan_value(data, size, at + ByteBlock::kSize, scan);
  }
  scan.key_special = ByteBlock::any(key_special);
  // The last bytes of the body, one at a time.
  return segment_detail::finish_bytes(data, size, at, scan);
#else
  return scan_segment_portable(data, size);
#endif
}

}  // namespace quillform
