#pragma once
// Moving the 16- or 32-bit units that a mask keeps to the front of a
// register, in order: what the widening into two- and four-byte units does
// with the characters it computed at every byte, of which it keeps those at
// the bytes that end a character. One table per width, indexed by the mask
// of eight kept units. Include it only where x86-64 is known.

#include <array>
#include <cstdint>

namespace quillform::compress_units {

// For each mask of eight 32-bit units, the indices of a cross-lane
// permutation (vpermd) that moves the kept ones to the front; unused
// positions take the first unit.
struct alignas(32) UnitPermutation {
  std::uint32_t units[8];
};
inline constexpr std::array<UnitPermutation, 256> kKeep32 = [] {
  std::array<UnitPermutation, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned kept = 0;
    for (unsigned unit = 0; unit < 8; ++unit) {
      if ((mask >> unit & 1) != 0) table[mask].units[kept++] = unit;
    }
    for (; kept < 8; ++kept) table[mask].units[kept] = 0;
  }
  return table;
}();

// For each mask of eight 16-bit units, the byte shuffle of a 16-byte lane
// that moves the kept ones to the front: unit k of the 32-bit table's
// permutation, as the two bytes of a 16-bit unit. Unused positions repeat
// the first unit: what lands there lies past the kept units and is
// overwritten.
struct alignas(16) UnitShuffle {
  std::uint8_t bytes[16];
};
inline constexpr std::array<UnitShuffle, 256> kKeep16 = [] {
  std::array<UnitShuffle, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (unsigned slot = 0; slot < 8; ++slot) {
      const auto unit = static_cast<std::uint8_t>(kKeep32[mask].units[slot]);
      table[mask].bytes[2 * slot] = static_cast<std::uint8_t>(2 * unit);
      table[mask].bytes[2 * slot + 1] = static_cast<std::uint8_t>(2 * unit + 1);
    }
  }
  return table;
}();

}  // namespace quillform::compress_units
