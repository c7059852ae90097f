#include "decode/percent_decode.hpp"

#include <algorithm>
#include <cstring>

#include "decode/byte_block.hpp"
#include "decode/byte_scan.hpp"
#include "decode/hex_digit.hpp"
#include "decode/kernel_table.hpp"
#include "decode/percent_decode_kernels.hpp"
#include "platform/compiler.hpp"

namespace quillform {
namespace {

// Value of the escape "%XY" at `at`, or -1 when the '%' there starts none.
int escape_value(const char* data, std::size_t size, std::size_t at) {
  if (at + 2 >= size) return -1;
  const int high = kHexValue[static_cast<unsigned char>(data[at + 1])];
  const int low = kHexValue[static_cast<unsigned char>(data[at + 2])];
  if ((high | low) < 0) return -1;
  return high * 16 + low;
}

#if defined(QUILLFORM_BYTE_BLOCKS)
using scan::ByteBlock;


// The '%' bytes of five escapes in a row, at 0, 3, 6, 9 and 12, and their
// hexadecimal digits, as bits of a block's byte mask. The block must have no
// '+' among its first fifteen bytes, nor a '%' elsewhere.
constexpr unsigned kFiveEscapes = 0b0001001001001001;
constexpr unsigned kFiveEscapesDigits = 0b0110110110110110;
#endif

// Decodes the byte at `at` without a branch: an escape gives its byte and
// consumes three, a '+' gives a space, anything else (a '%' that starts no
// escape included) gives itself. Reads two bytes ahead, which the caller
// guarantees to exist. Mixed text switches between plain bytes and escapes
// at random, which would make a branch per byte mispredict all the time.
inline std::size_t decode_step(const char* data, std::size_t at, char*& write) {
  const auto byte = static_cast<unsigned char>(data[at]);
  const int high = kHexValue[static_cast<unsigned char>(data[at + 1])];
  const int low = kHexValue[static_cast<unsigned char>(data[at + 2])];
  const bool escape = byte == '%' && (high | low) >= 0;
  const char plain = byte == '+' ? ' ' : static_cast<char>(byte);
  *write++ = escape ? static_cast<char>(high * 16 + low) : plain;
  return escape ? 3 : 1;
}

// The portable kernels are inlined where the dispatch picks them, for the
// many short components, and exported for the tails of the wide kernels.

// One byte at a time, from `at` on.
inline std::size_t first_change_bytes(const char* data, std::size_t size, std::size_t at) {
  for (; at < size; ++at) {
    if (data[at] == '+' || (data[at] == '%' && escape_value(data, size, at) >= 0)) return at;
  }
  return size;
}

// The first byte that decoding changes: a '+' or a '%' that starts a valid
// escape. A '%' that starts none changes nothing and is passed over, so a
// text full of lone '%' is scanned sixteen bytes at a time as well.
QUILLFORM_ALWAYS_INLINE std::size_t first_change_run(const char* data, std::size_t size, std::size_t at) {
#if defined(QUILLFORM_BYTE_BLOCKS)
  for (; at + ByteBlock::kSize + 2 <= size; at += ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(data + at);
    const ByteBlock::Marks escape =
        ByteBlock::both(block.equal('%'), ByteBlock::both(hex_digits(ByteBlock::load(data + at + 1)),
                                                          hex_digits(ByteBlock::load(data + at + 2))));
    const ByteBlock::Marks change = ByteBlock::either(escape, block.equal('+'));
    if (ByteBlock::any(change)) return at + static_cast<std::size_t>(bits::trailing_zeros(ByteBlock::bits(change)));
  }
#endif
  return first_change_bytes(data, size, at);
}

// One byte at a time, from `at` on.
inline char* decode_bytes(const char* data, std::size_t size, std::size_t at, char* write) {
  while (at < size) {
    const char byte = data[at];
    if (byte == '%') {
      const int value = escape_value(data, size, at);
      *write++ = value >= 0 ? static_cast<char>(value) : '%';
      at += value >= 0 ? 3 : 1;
    } else {
      *write++ = byte == '+' ? ' ' : byte;
      ++at;
    }
  }
  return write;
}

// Plus to space and percent-decoding in one pass from `at`. A '+' is never a hexadecimal digit, so turning it into a
// space while the escapes are decoded gives exactly the bytes that the two
// steps give one after the other, and decoded bytes are never read again.
// The output is never longer than the input.
QUILLFORM_ALWAYS_INLINE char* decode_run(const char* data, std::size_t size, std::size_t at, char* write) {
#if defined(QUILLFORM_BYTE_BLOCKS)
  // Sixteen bytes at a time: a block without '%' is copied whole, its '+'
  // turned into spaces; one with a '%' is decoded byte by byte without
  // branches. Each step reads at most two bytes past its own, which the
  // bound of this loop leaves.
  while (at + ByteBlock::kSize + 2 <= size) {
    const ByteBlock block = ByteBlock::load(data + at);
    const ByteBlock::Marks plus = block.equal('+');
    const unsigned percents = ByteBlock::bits(block.equal('%'));
    if (percents == 0) {
      // Writes run at most as far as reads, so the block fits.
      block.store_replacing(write, plus, ' ');
      at += ByteBlock::kSize;
      write += ByteBlock::kSize;
      continue;
    }
    const unsigned mask = percents | ByteBlock::bits(plus);
    // Non-ASCII text arrives as runs of escapes, %XX%XX%XX...: five of them
    // fill the first fifteen bytes of a block, and once their digits are
    // known to be valid they decode without any check per byte.
    if ((mask & 0x7FFF) == kFiveEscapes && (percents & 0x7FFF) == kFiveEscapes &&
        (ByteBlock::bits(hex_digits(block)) & kFiveEscapesDigits) == kFiveEscapesDigits) {
      for (int k = 0; k < 5; ++k) {
        const auto high = static_cast<unsigned>(kHexValue[static_cast<unsigned char>(data[at + 3 * k + 1])]);
        const auto low = static_cast<unsigned>(kHexValue[static_cast<unsigned char>(data[at + 3 * k + 2])]);
        write[k] = static_cast<char>(high << 4 | low);
      }
      at += 15;
      write += 5;
      continue;
    }
    const std::size_t block_end = at + ByteBlock::kSize;
    while (at < block_end) at += decode_step(data, at, write);
  }
#endif
  return decode_bytes(data, size, at, write);
}

QUILLFORM_ALWAYS_INLINE std::size_t decode_portable_inline(const char* data, std::size_t size, std::size_t first,
                                                               char* out) {
  scan::copy_bytes(out, data, first);
  return static_cast<std::size_t>(decode_run(data, size, first, out + first) - out);
}

}  // namespace

namespace percent_kernels {

std::size_t first_change_from(const char* data, std::size_t size, std::size_t at) {
  return first_change_run(data, size, at);
}

char* decode_from(const char* data, std::size_t size, std::size_t at, char* write) {
  return decode_run(data, size, at, write);
}

std::size_t first_change_bytes_from(const char* data, std::size_t size, std::size_t at) {
  return first_change_bytes(data, size, at);
}

char* decode_bytes_from(const char* data, std::size_t size, std::size_t at, char* write) {
  return decode_bytes(data, size, at, write);
}

std::size_t first_change_portable(const char* data, std::size_t size) { return first_change_run(data, size, 0); }

std::size_t decode_portable(const char* data, std::size_t size, std::size_t first, char* out) {
  return decode_portable_inline(data, size, first, out);
}

DecodedBytes decode_largest_portable(const char* data, std::size_t size, std::size_t first, char* out) {
  const std::size_t decoded = decode_portable_inline(data, size, first, out);
  unsigned char largest = 0;
  for (std::size_t at = 0; at < decoded; ++at) largest = std::max(largest, static_cast<unsigned char>(out[at]));
  return {decoded, largest};
}

}  // namespace percent_kernels

std::size_t first_change_with(SimdLevel level, const char* data, std::size_t size) {
  return kernel_table().percent.at(level).first_change(data, size);
}

std::size_t percent_decode_with(SimdLevel level, const char* data, std::size_t size, std::size_t first,
                                char* out) {
  return kernel_table().percent.at(level).decode(data, size, first, out);
}

DecodedBytes percent_decode_largest_with(SimdLevel level, const char* data, std::size_t size, std::size_t first,
                                         char* out) {
  return kernel_table().percent.at(level).decode_largest(data, size, first, out);
}

DecodedBytes percent_decode_largest(const char* data, std::size_t size, std::size_t first, char* out) {
  return kernel_table().chosen.percent.kernels.decode_largest(data, size, first, out);
}

// Short texts go straight to the portable kernels, inlined here.
std::size_t first_change(const char* data, std::size_t size) {
  const PayingKernels<PercentKernels>& chosen = kernel_table().chosen.percent;
  if (size < chosen.pays_from) return first_change_run(data, size, 0);
  return chosen.kernels.first_change(data, size);
}

std::size_t percent_decode(const char* data, std::size_t size, std::size_t first, char* out) {
  const KernelTable::Chosen& chosen = kernel_table().chosen;
  if (size >= chosen.percent.pays_from) return chosen.percent.kernels.decode(data, size, first, out);
  if (size - first >= chosen.percent_decode_rest.pays_from) {
    return chosen.percent_decode_rest.kernels(data, size, first, out);
  }
  return decode_portable_inline(data, size, first, out);
}

}  // namespace quillform
