#include "decode/pair_splitter.hpp"

#include <cstdint>
#include <cstring>

#include "decode/byte_block.hpp"
#include "decode/byte_scan.hpp"
#include "decode/decode_component.hpp"
#include "decode/segment_scan.hpp"

namespace quillform {
namespace {

// The length of the run of '&' at the start of `data`, found a block at a
// time: a body of nothing but separators costs a pass of block compares, not
// a loop per byte.
inline std::size_t ampersand_run(const char* data, std::size_t size) {
  std::size_t at = 0;
#if defined(QUILLFORM_BYTE_BLOCKS)
  using scan::ByteBlock;
  for (; at + ByteBlock::kSize <= size; at += ByteBlock::kSize) {
    const unsigned others = ~ByteBlock::bits(ByteBlock::load(data + at).equal('&')) & 0xFFFFu;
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

// Empty segments are skipped; each other one is scanned once, for its end,
// the end of its key and whether its parts need decoding.
bool PairSplitter::next_raw_pair(RawPair& pair) {
  while (!remaining_.empty()) {
    const char* const data = remaining_.data();
    const std::size_t size = remaining_.size();
    if (data[0] == '&') {
      // Empty segments: a run of separators is skipped at once.
      remaining_.remove_prefix(ampersand_run(data, size));
      continue;
    }
    const SegmentScan scan = scan_segment(data, size);
    const std::size_t equals = scan.equals;
    const std::size_t end = scan.end;
    if (equals < end) {
      pair.key = std::string_view(data, equals);
      pair.value = std::string_view(data + equals + 1, end - equals - 1);
    } else {
      pair.key = std::string_view(data, end);
      pair.value = std::string_view();
    }
    pair.key_plain = !scan.key_special;
    pair.value_plain = !scan.value_special;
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
