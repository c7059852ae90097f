#pragma once
// The lookup tables of the wide UTF-8 kernels. Each names the faults that a
// nibble allows; a pair of bytes is ill-formed exactly when the high and low
// nibble of the first byte and the high nibble of the second all allow a
// common fault.

#include <array>
#include <cstdint>

namespace quillform::utf8_tables {

constexpr unsigned char kTooShort = 1 << 0;        // a lead, then no continuation
constexpr unsigned char kTooLong = 1 << 1;         // ASCII, then a continuation
constexpr unsigned char kOverlong3 = 1 << 2;       // E0, then 80..9F
constexpr unsigned char kTooLarge = 1 << 3;        // F4, then 90..BF; F5..FF, then 90..BF
constexpr unsigned char kSurrogate = 1 << 4;       // ED, then A0..BF
constexpr unsigned char kOverlong2 = 1 << 5;       // C0 or C1, then a continuation
constexpr unsigned char kTooLarge1000 = 1 << 6;    // F5..FF, then 80..8F
constexpr unsigned char kOverlong4 = 1 << 6;       // F0, then 80..8F
constexpr unsigned char kTwoContinuations = 1 << 7;  // a continuation, then another
constexpr unsigned char kAnyLow = kTooShort | kTooLong | kTwoContinuations;

// Indexed by the high nibble of the first byte of a pair.
constexpr std::array<unsigned char, 16> kFirstHigh = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};

// Indexed by the low nibble of the first byte of a pair.
constexpr std::array<unsigned char, 16> kFirstLow = {
    kAnyLow | kOverlong3 | kOverlong2 | kOverlong4,
    kAnyLow | kOverlong2,
    kAnyLow,
    kAnyLow,
    kAnyLow | kTooLarge,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000 | kSurrogate,
    kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000,
};

// Indexed by the high nibble of the second byte of a pair.
constexpr std::array<unsigned char, 16> kSecondHigh = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort,
};

// Saturating subtraction of these from the last bytes of a block leaves a
// non-zero byte exactly where a character starts that the block cuts short:
// a lead of two bytes or more last, of three or more second to last, of
// four third to last. Kernels take the last 32 or 64 entries.
constexpr std::array<unsigned char, 64> kIncompleteLimits = [] {
  std::array<unsigned char, 64> limits{};
  for (auto& limit : limits) limit = 0xFF;
  limits[61] = 0xF0 - 1;
  limits[62] = 0xE0 - 1;
  limits[63] = 0xC0 - 1;
  return limits;
}();

}  // namespace quillform::utf8_tables
