#pragma once
// The value of each byte as a hexadecimal digit of an escape.

#include <array>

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

}  // namespace quillform
