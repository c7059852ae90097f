#pragma once
// Byte searches over form text, sixteen bytes at a time in byte blocks (SSE2
// on x86-64, NEON on aarch64) and eight at a time elsewhere. They are inline
// because most keys and values are short: a call into a library search costs
// more than the search itself.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "decode/byte_block.hpp"
#include "platform/compiler.hpp"

namespace quillform::scan {

namespace detail {

// Eight copies of `byte`, and the bytes of `word` equal to it marked by their
// high bit (exact: no false positives, unlike the shorter variant).
constexpr std::uint64_t broadcast(unsigned char byte) { return 0x0101010101010101ull * byte; }
inline std::uint64_t equal_bytes(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ broadcast(byte);
  return ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x | 0x7F7F7F7F7F7F7F7Full);
}
inline std::size_t first_marked(std::uint64_t marks) {
  // Bytes are loaded little-endian (memcpy on the usual hosts), so the lowest
  // set bit is the first byte.
  return static_cast<std::size_t>(bits::trailing_zeros(marks)) / 8;
}

}  // namespace detail

namespace portable {

// The searches without byte blocks, eight bytes at a time where words are
// little-endian. They serve targets without blocks, and the tests compare
// the block searches with them.

// Position of the first byte equal to `a` or `b`, or `size` if there is none.
inline std::size_t find_either(const char* data, std::size_t size, char a, char b) {
  std::size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= size; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + at, 8);
      const std::uint64_t marks = detail::equal_bytes(word, static_cast<unsigned char>(a)) |
                                  detail::equal_bytes(word, static_cast<unsigned char>(b));
      if (marks != 0) return at + detail::first_marked(marks);
    }
  }
  for (; at < size; ++at) {
    if (data[at] == a || data[at] == b) return at;
  }
  return size;
}

// Position of the first byte of 0x80 or above, or `size` if all are ASCII.
inline std::size_t find_non_ascii(const char* data, std::size_t size) {
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    if (word & 0x8080808080808080ull) break;
  }
  for (; at < size; ++at) {
    if (static_cast<unsigned char>(data[at]) >= 0x80) return at;
  }
  return size;
}

}  // namespace portable

#if defined(QUILLFORM_BYTE_BLOCKS)

// Position of the first byte equal to `a` or `b`, or `size` if there is none.
inline std::size_t find_either(const char* data, std::size_t size, char a, char b) {
  std::size_t at = 0;
  for (; at + ByteBlock::kSize <= size; at += ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(data + at);
    const ByteBlock::Marks marks = ByteBlock::either(block.equal(a), block.equal(b));
    if (ByteBlock::any(marks)) return at + static_cast<std::size_t>(bits::trailing_zeros(ByteBlock::bits(marks)));
  }
  for (; at < size; ++at) {
    if (data[at] == a || data[at] == b) return at;
  }
  return size;
}

// Position of the first byte of 0x80 or above, or `size` if all are ASCII.
inline std::size_t find_non_ascii(const char* data, std::size_t size) {
  std::size_t at = 0;
  for (; at + ByteBlock::kSize <= size; at += ByteBlock::kSize) {
    const ByteBlock::Marks marks = ByteBlock::load(data + at).high();
    if (ByteBlock::any(marks)) return at + static_cast<std::size_t>(bits::trailing_zeros(ByteBlock::bits(marks)));
  }
  for (; at < size; ++at) {
    if (static_cast<unsigned char>(data[at]) >= 0x80) return at;
  }
  return size;
}

#else

using portable::find_either;
using portable::find_non_ascii;

#endif

// Position of the first byte equal to `a`, or `size` if there is none. The
// first bytes are searched inline, where a short key or value ends; the
// library's search takes over for what lies beyond.
inline std::size_t find_byte(const char* data, std::size_t size, char a) {
  constexpr std::size_t kInline = 64;
  if (size <= kInline) return find_either(data, size, a, a);
  const std::size_t near = find_either(data, kInline, a, a);
  if (near < kInline) return near;
  const void* hit = std::memchr(data + kInline, a, size - kInline);
  return hit == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
}

// The first and the last `sizeof(Word)` bytes of a text at least that long,
// as two words, which overlap when the text is shorter than two. Short keys
// and values are checked, copied and compared this way: two loads, without a
// loop and without a call into the library.
template <class Word>
struct Ends {
  Word head;
  Word tail;
};
template <class Word>
inline Ends<Word> ends_of(const char* data, std::size_t size) {
  Ends<Word> ends;
  std::memcpy(&ends.head, data, sizeof(Word));
  std::memcpy(&ends.tail, data + size - sizeof(Word), sizeof(Word));
  return ends;
}

namespace detail {

template <class Word>
inline void copy_ends(char* to, const char* from, std::size_t size) {
  const Ends<Word> ends = ends_of<Word>(from, size);
  std::memcpy(to, &ends.head, sizeof(Word));
  std::memcpy(to + size - sizeof(Word), &ends.tail, sizeof(Word));
}

template <class Word>
inline bool same_ends(const char* x, const char* y, std::size_t size) {
  const Ends<Word> a = ends_of<Word>(x, size);
  const Ends<Word> b = ends_of<Word>(y, size);
  return ((a.head ^ b.head) | (a.tail ^ b.tail)) == 0;
}

template <class Word>
inline bool same_tail(const char* x, const char* y, std::size_t size) {
  Word a;
  Word b;
  std::memcpy(&a, x + size - sizeof(Word), sizeof(Word));
  std::memcpy(&b, y + size - sizeof(Word), sizeof(Word));
  return a == b;
}

}  // namespace detail

// Whether every byte is below 0x80.
inline bool is_ascii(const char* data, std::size_t size) {
#if defined(QUILLFORM_BYTE_BLOCKS)
  // Up to two blocks: the first and the last sixteen bytes, overlapping.
  if (size > 16 && size <= 32) {
    return !ByteBlock::any(
        ByteBlock::either(ByteBlock::load(data).high(), ByteBlock::load(data + size - ByteBlock::kSize).high()));
  }
#endif
  if (size > 16) return find_non_ascii(data, size) == size;
  if (size >= 8) {
    const Ends<std::uint64_t> ends = ends_of<std::uint64_t>(data, size);
    return ((ends.head | ends.tail) & 0x8080808080808080ull) == 0;
  }
  if (size >= 4) {
    const Ends<std::uint32_t> ends = ends_of<std::uint32_t>(data, size);
    return ((ends.head | ends.tail) & 0x80808080u) == 0;
  }
  unsigned bits = 0;
  for (std::size_t at = 0; at < size; ++at) bits |= static_cast<unsigned char>(data[at]);
  return (bits & 0x80) == 0;
}

// Copies `size` bytes from `from` to `to` (which do not overlap).
inline void copy_bytes(char* to, const char* from, std::size_t size) {
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    detail::copy_ends<std::uint64_t>(to, from, size);
  } else if (size >= 4) {
    detail::copy_ends<std::uint32_t>(to, from, size);
  } else if (size >= 2) {
    detail::copy_ends<std::uint16_t>(to, from, size);
  } else if (size == 1) {
    *to = *from;
  }
}

// A cheap 64-bit mix of a text's length and of up to eight bytes from each
// end (all of a text up to sixteen bytes), for choosing a slot or a
// fingerprint: texts that differ only in their middle mix alike, so the
// caller still compares the bytes.
inline std::uint64_t mix_of_ends(std::string_view text) {
  const std::size_t size = text.size();
  const char* const data = text.data();
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (size >= 8) {
    const Ends<std::uint64_t> ends = ends_of<std::uint64_t>(data, size);
    head = ends.head;
    tail = ends.tail;
  } else if (size >= 4) {
    const Ends<std::uint32_t> ends = ends_of<std::uint32_t>(data, size);
    head = ends.head;
    tail = ends.tail;
  } else {
    for (std::size_t at = 0; at < size; ++at) head = head << 8 | static_cast<unsigned char>(data[at]);
  }
  return head * 0x9E3779B97F4A7C15ull ^ (tail + size) * 0xC2B2AE3D27D4EB4Full;
}

// Whether `a` and `b` hold the same bytes.
inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  // Texts of one length that differ mostly differ near their end (a row's
  // index, a counter): their last eight bytes settle it without a call.
  if (size > 16) return detail::same_tail<std::uint64_t>(x, y, size) && std::memcmp(x, y, size) == 0;
  if (size >= 8) return detail::same_ends<std::uint64_t>(x, y, size);
  if (size >= 4) return detail::same_ends<std::uint32_t>(x, y, size);
  if (size >= 2) return detail::same_ends<std::uint16_t>(x, y, size);
  return size == 0 || *x == *y;
}

}  // namespace quillform::scan
