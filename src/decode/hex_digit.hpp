#pragma once
// The value of each byte as a hexadecimal digit of an escape.

#include <array>

#include "decode/byte_block.hpp"

namespace quillform {

// The digit's value, and -1 for every byte that is no hexadecimal digit.
inline constexpr std::array<signed char, 256> kHexValue = [] {
  std::array<signed char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = -1;
    if (byte >= '0' && byte <= '9') table[byte] = static_cast<signed char>(byte - '0');
    if (byte >= 'A' && byte <= 'F') table[byte] = static_cast<signed char>(byte - 'A' + 10);
    if (byte >= 'a' && byte <= 'f') table[byte] = static_cast<signed char>(byte - 'a' + 10);
  }
  return table;
}();

#if defined(QUILLFORM_BYTE_BLOCKS)
// The bytes of a block that are hexadecimal digits (never a byte of 0x80 or
// above).
inline scan::ByteBlock::Marks hex_digits(const scan::ByteBlock& block) {
  using scan::ByteBlock;
  return ByteBlock::either(block.in_range('0', '9'), block.with_bits(0x20).in_range('a', 'f'));
}
// The digits of 8 and above: after a '%', those start an escape of a byte
// outside ASCII, if the next byte is a digit too.
inline scan::ByteBlock::Marks high_hex_digits(const scan::ByteBlock& block) {
  using scan::ByteBlock;
  return ByteBlock::either(block.in_range('8', '9'), block.with_bits(0x20).in_range('a', 'f'));
}
#endif

}  // namespace quillform
