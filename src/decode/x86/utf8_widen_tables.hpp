#pragma once
// The steps of the vector widening of UTF-8, one for each way the characters
// can end within a window of twelve bytes. Bit i of a window's mask is set
// when byte i ends a character. A step takes the window's first characters,
// as many as one form of 128-bit register holds:
//
// - `two_byte`: up to eight characters of one or two bytes, one per 16-bit
//   slot (the last byte low, the lead byte of a pair above it);
// - `three_byte`: up to four characters of up to three bytes, one per 32-bit
//   slot (the last byte lowest, then the byte before it, then the lead);
// - `four_byte`: up to four characters of any length, one per 32-bit slot.
//
// The form that takes the most characters is chosen, the narrower on a tie.
// Each step names the byte shuffle that moves the characters' bytes into
// their slots; shuffles are shared between steps, so the table stays small.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace quillform::utf8_widen_tables {

enum Form : std::uint8_t { two_byte, three_byte, four_byte };

// A step, packed into one word so that the kernel reads it with one load:
// the byte offset of its shuffle in `shuffles` (bits 0..15), the characters
// it writes (16..19, 0 for a window no well-formed text has), the bytes it
// consumes (20..23) and whether its slots are 32 bits wide (bit 24).
using Step = std::uint32_t;
constexpr Step make_step(std::size_t shuffle, std::size_t characters, std::size_t bytes, bool wide) {
  return static_cast<Step>(shuffle * 16 | characters << 16 | bytes << 20 | std::size_t{wide} << 24);
}
constexpr std::size_t step_shuffle_offset(Step step) { return step & 0xFFFF; }
constexpr std::size_t step_characters(Step step) { return step >> 16 & 0xF; }
constexpr std::size_t step_bytes(Step step) { return step >> 20 & 0xF; }
constexpr bool step_is_wide(Step step) { return (step >> 24 & 1) != 0; }

constexpr std::size_t kWindow = 12;
constexpr std::size_t kMaxShuffles = 704;
constexpr std::uint8_t kZero = 0x80;  // a shuffle index that writes a zero byte

struct Tables {
  std::array<Step, 1u << kWindow> steps{};
  alignas(16) std::array<std::array<std::uint8_t, 16>, kMaxShuffles> shuffles{};
  std::size_t shuffle_count = 0;
};

constexpr Tables make_tables() {
  Tables tables;
  constexpr std::uint16_t kNone = 0xFFFF;
  std::array<std::uint16_t, 3u << 12> shuffle_of{};
  for (auto& index : shuffle_of) index = kNone;
  for (unsigned mask = 0; mask < (1u << kWindow); ++mask) {
    // The characters that end within the window, as (first byte, length).
    std::array<std::uint8_t, kWindow> starts{};
    std::array<std::uint8_t, kWindow> lengths{};
    std::size_t count = 0;
    unsigned start = 0;
    for (unsigned at = 0; at < kWindow; ++at) {
      if ((mask >> at & 1) == 0) continue;
      const unsigned length = at - start + 1;
      if (length > 4) break;
      starts[count] = static_cast<std::uint8_t>(start);
      lengths[count] = static_cast<std::uint8_t>(length);
      ++count;
      start = at + 1;
    }
    auto leading = [&](unsigned longest, std::size_t cap) {
      std::size_t taken = 0;
      while (taken < count && taken < cap && lengths[taken] <= longest) ++taken;
      return taken;
    };
    const std::size_t by_two = leading(2, 8);
    const std::size_t by_three = leading(3, 4);
    const std::size_t by_four = leading(4, 4);
    Form form = two_byte;
    std::size_t taken = by_two;
    if (by_three > taken) {
      form = three_byte;
      taken = by_three;
    }
    if (by_four > taken) {
      form = four_byte;
      taken = by_four;
    }

    std::array<std::uint8_t, 16> shuffle{};
    for (auto& index : shuffle) index = kZero;
    for (std::size_t k = 0; k < taken; ++k) {
      const unsigned first = starts[k];
      const unsigned last = first + lengths[k] - 1;
      if (form == two_byte) {
        shuffle[2 * k] = static_cast<std::uint8_t>(last);
        if (lengths[k] == 2) shuffle[2 * k + 1] = static_cast<std::uint8_t>(first);
      } else {
        // Byte j of the slot is the character's j-th byte from the end.
        for (unsigned j = 0; j < lengths[k]; ++j) shuffle[4 * k + j] = static_cast<std::uint8_t>(last - j);
      }
    }
    // Equal shuffles come from the same form and the same lengths of the
    // characters taken, so those name a shuffle: two bits per length (one
    // for the two-byte form, whose lengths are 1 or 2) and the count.
    std::size_t key = taken << 8;
    for (std::size_t k = 0; k < taken; ++k) {
      key |= form == two_byte ? std::size_t{lengths[k] == 2} << k : std::size_t{lengths[k] - 1u} << (2 * k);
    }
    key += std::size_t{form} << 12;
    if (shuffle_of[key] == kNone) {
      if (tables.shuffle_count == kMaxShuffles) throw std::length_error("too many widening shuffles");
      shuffle_of[key] = static_cast<std::uint16_t>(tables.shuffle_count);
      tables.shuffles[tables.shuffle_count++] = shuffle;
    }
    const std::size_t index = shuffle_of[key];
    const std::size_t consumed = taken == 0 ? 0 : starts[taken - 1] + lengths[taken - 1];
    tables.steps[mask] = make_step(index, taken, consumed, form != two_byte);
  }
  return tables;
}

// Built once, when the first long text is widened: a table this size takes
// more steps than some compilers allow an evaluation at compile time.
inline const Tables& tables() {
  static const Tables built = make_tables();
  return built;
}

}  // namespace quillform::utf8_widen_tables
