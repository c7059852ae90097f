#pragma once
// Byte searches over form text, sixteen bytes at a time with SSE2 (part of
// every x86-64 processor) and eight at a time elsewhere. They are inline
// because most keys and values are short: a call into a library search costs
// more than the search itself.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  return static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
}

}  // namespace detail

// Position of the first byte equal to `a` or `b`, or `size` if there is none.
inline std::size_t find_either(const char* data, std::size_t size, char a, char b) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  for (; at + 16 <= size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    const std::uint64_t marks = detail::equal_bytes(word, static_cast<unsigned char>(a)) |
                                detail::equal_bytes(word, static_cast<unsigned char>(b));
    if (marks != 0) return at + detail::first_marked(marks);
  }
#endif
  for (; at < size; ++at) {
    if (data[at] == a || data[at] == b) return at;
  }
  return size;
}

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

// How many bytes equal `a`, counting no further than `limit` of them.
inline std::size_t count_byte(const char* data, std::size_t size, char a, std::size_t limit) {
  std::size_t count = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  for (; at + 16 <= size && count < limit; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, va)))));
  }
#endif
  for (; at < size && count < limit; ++at) count += data[at] == a;
  return count < limit ? count : limit;
}

// Position of the first byte of 0x80 or above, or `size` if all are ASCII.
inline std::size_t find_non_ascii(const char* data, std::size_t size) {
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const int mask = _mm_movemask_epi8(block);
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#else
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    if (word & 0x8080808080808080ull) break;
  }
#endif
  for (; at < size; ++at) {
    if (static_cast<unsigned char>(data[at]) >= 0x80) return at;
  }
  return size;
}

// Whether every byte is below 0x80. Keys and values are mostly short: up to
// sixteen bytes they are read as two overlapping words (or halves), without
// a loop.
inline bool is_ascii(const char* data, std::size_t size) {
  if (size > 16) return find_non_ascii(data, size) == size;
  if (size >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, data, 8);
    std::memcpy(&tail, data + size - 8, 8);
    return ((head | tail) & 0x8080808080808080ull) == 0;
  }
  if (size >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, data, 4);
    std::memcpy(&tail, data + size - 4, 4);
    return ((head | tail) & 0x80808080u) == 0;
  }
  unsigned bits = 0;
  for (std::size_t at = 0; at < size; ++at) bits |= static_cast<unsigned char>(data[at]);
  return (bits & 0x80) == 0;
}

// Copies `size` bytes from `from` to `to` (which do not overlap). Up to
// sixteen bytes they move as two overlapping words (or halves), without a
// call into the library.
inline void copy_bytes(char* to, const char* from, std::size_t size) {
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size >= 2) {
    std::uint16_t head, tail;
    std::memcpy(&head, from, 2);
    std::memcpy(&tail, from + size - 2, 2);
    std::memcpy(to, &head, 2);
    std::memcpy(to + size - 2, &tail, 2);
  } else if (size == 1) {
    *to = *from;
  }
}

// Whether `a` and `b` hold the same bytes. Keys are mostly short: up to
// sixteen bytes they are compared as two overlapping words each, without a
// call into the library's comparison.
inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (size >= 8 && size <= 16) {
    std::uint64_t x_head, y_head, x_tail, y_tail;
    std::memcpy(&x_head, x, 8);
    std::memcpy(&y_head, y, 8);
    std::memcpy(&x_tail, x + size - 8, 8);
    std::memcpy(&y_tail, y + size - 8, 8);
    return ((x_head ^ y_head) | (x_tail ^ y_tail)) == 0;
  }
  if (size >= 4 && size < 8) {
    std::uint32_t x_head, y_head, x_tail, y_tail;
    std::memcpy(&x_head, x, 4);
    std::memcpy(&y_head, y, 4);
    std::memcpy(&x_tail, x + size - 4, 4);
    std::memcpy(&y_tail, y + size - 4, 4);
    return ((x_head ^ y_head) | (x_tail ^ y_tail)) == 0;
  }
  if (size >= 2 && size < 4) {
    std::uint16_t x_head, y_head, x_tail, y_tail;
    std::memcpy(&x_head, x, 2);
    std::memcpy(&y_head, y, 2);
    std::memcpy(&x_tail, x + size - 2, 2);
    std::memcpy(&y_tail, y + size - 2, 2);
    return ((x_head ^ y_head) | (x_tail ^ y_tail)) == 0;
  }
  if (size < 2) return size == 0 || *x == *y;
  return std::memcmp(x, y, size) == 0;
}

}  // namespace quillform::scan
