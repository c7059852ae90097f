#include "decode/pair_splitter.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "decode/byte_scan.hpp"
#include "decode/decode_component.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillform {
namespace {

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

// The length of the run of '&' at the start of `data`, found a block at a
// time: a body of nothing but separators costs a pass of block compares, not
// a loop per byte.
inline std::size_t ampersand_run(const char* data, std::size_t size) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i ampersand = _mm_set1_epi8('&');
  for (; at + 16 <= size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const unsigned others =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, ampersand))) & 0xFFFFu;
    if (others != 0) return at + static_cast<std::size_t>(__builtin_ctz(others));
  }
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, 8);
    const std::uint64_t others = ~scan::detail::equal_bytes(word, '&') & 0x8080808080808080ull;
    if (others != 0) return at + scan::detail::first_marked(others);
  }
#endif
  while (at < size && data[at] == '&') ++at;
  return at;
}

}  // namespace

// One pass over the segment, sixteen bytes at a time: the first '=' (if it
// comes before the next '&') ends the key, then the '&' ends the value. The
// same blocks tell whether the key and the value hold any byte that decoding
// changes or that is not ASCII, so most short keys and values need no
// decoding at all.
bool PairSplitter::next_raw_pair(RawPair& pair) {
  while (!remaining_.empty()) {
    const char* const data = remaining_.data();
    const std::size_t size = remaining_.size();
    if (data[0] == '&') {
      // Empty segments: a run of separators is skipped at once.
      remaining_.remove_prefix(ampersand_run(data, size));
      continue;
    }
    std::size_t at = 0;
    std::size_t equals = size;  // where the key ends with '=', once found
    std::size_t end = size;     // where the segment ends
    bool key_special = false;
    bool value_special = false;
    bool found_end = false;
#if defined(__SSE2__)
    for (; at + 16 <= size; at += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      unsigned ampersands = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('&'))));
      unsigned special = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('%')),
                                         _mm_cmpeq_epi8(block, _mm_set1_epi8('+')))) |
          _mm_movemask_epi8(block));
      if (equals == size) {
        const unsigned equal_signs =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('='))));
        const unsigned separators = ampersands | equal_signs;
        if (separators == 0) {
          key_special = key_special || special != 0;
          continue;
        }
        const auto first = static_cast<std::size_t>(__builtin_ctz(separators));
        key_special = key_special || (special & below(first)) != 0;
        if (data[at + first] == '&') {
          end = at + first;
          found_end = true;
          break;
        }
        equals = at + first;
        // The value starts after the '='.
        const unsigned value_bits = ~below(first + 1);
        ampersands &= value_bits;
        special &= value_bits;
      }
      if (ampersands != 0) {
        const auto last = static_cast<std::size_t>(__builtin_ctz(ampersands));
        value_special = value_special || (special & below(last)) != 0;
        end = at + last;
        found_end = true;
        break;
      }
      value_special = value_special || special != 0;
      if (value_special && at + 16 - equals > kClassifiedValue) {
        at += 16;
        end = at + scan::find_byte(data + at, size - at, '&');
        found_end = true;
        break;
      }
    }
#endif
    // The last bytes of the body, one at a time.
    for (; !found_end && at < size; ++at) {
      const char byte = data[at];
      if (byte == '&') {
        end = at;
        break;
      }
      if (byte == '=' && equals == size) {
        equals = at;
        continue;
      }
      const bool special = kSpecialBytes[static_cast<unsigned char>(byte)];
      if (equals == size) {
        key_special = key_special || special;
      } else {
        value_special = value_special || special;
      }
    }
    if (equals < end) {
      pair.key = std::string_view(data, equals);
      pair.value = std::string_view(data + equals + 1, end - equals - 1);
    } else {
      pair.key = std::string_view(data, end);
      pair.value = std::string_view();
    }
    pair.key_plain = !key_special;
    pair.value_plain = !value_special;
    remaining_ = end < size ? remaining_.substr(end + 1) : std::string_view();
    return true;
  }
  return false;
}

std::optional<FormPair> PairSplitter::next_pair() {
  RawPair raw;
  if (!next_raw_pair(raw)) return std::nullopt;
  const Text key = decode_key(raw, texts_);
  return FormPair{key, decode_value(raw, texts_)};
}

Text decode_key(const RawPair& pair, TextStore& texts) {
  return pair.key_plain ? Text::view_of(pair.key, true) : decode_component(pair.key, texts);
}

Text decode_value(const RawPair& pair, TextStore& texts) {
  return pair.value_plain ? Text::view_of(pair.value, true) : decode_component(pair.value, texts);
}

}  // namespace quillform
