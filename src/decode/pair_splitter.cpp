#include "decode/pair_splitter.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/byte_block.hpp"
#include "decode/byte_scan.hpp"
#include "decode/decode_component.hpp"
#include "decode/segment_scan.hpp"
#include "decode/short_key.hpp"
#include "platform/compiler.hpp"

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
    if (others != 0) return at + static_cast<std::size_t>(bits::trailing_zeros(others));
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= size; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + at, 8);
      const std::uint64_t others = ~scan::detail::equal_bytes(word, '&') & 0x8080808080808080ull;
      if (others != 0) return at + scan::detail::first_marked(others);
    }
  }
#endif
  while (at < size && data[at] == '&') ++at;
  return at;
}

// A segment this short after a long one turns windows back on.
constexpr std::size_t kShortSegment = 32;

}  // namespace

PairSplitter::PairSplitter(std::string_view body, MemoryResource* memory)
    : body_(body), end_(body.data() + body.size()), texts_(memory) {
  cursor_.at = body.data();
  cursor_.window_end = body.data();
  if (!body.empty()) load_window(cursor_);
}

SeparatorMasks PairSplitter::last_window_masks(const char* at, std::size_t size) { return separator_masks(at, size); }

// Empty segments are skipped, and the segment after them is scanned on its
// own, a block at a time, for its end, the end of its key and whether its
// parts need decoding.
PairSplitter::Across PairSplitter::next_raw_pair_across(const char* from) const {
  const char* const data = body_.data();
  const std::size_t size = body_.size();
  auto at = static_cast<std::size_t>(from - data);
  if (data[at] == '&') at += ampersand_run(data + at, size - at);
  if (at >= size) return Across{RawPair{}, end_, end_, false};
  const SegmentScan scan = scan_segment(data + at, size - at);
  const bool has_value = scan.equals < scan.end;
  const RawPair pair{
      std::string_view(data + at, has_value ? scan.equals : scan.end),
      has_value ? std::string_view(data + at + scan.equals + 1, scan.end - scan.equals - 1) : std::string_view(),
      !scan.key_special,
      !scan.value_special,
  };
  const std::size_t next = at + scan.end < size ? at + scan.end + 1 : size;
  // Windows stay on after a short segment, and at the end of the body,
  // where the next pair finds that it is exhausted.
  const bool windowed = scan.end < kShortSegment || next == size;
  return Across{pair, data + next, windowed ? data + next : nullptr, true};
}

std::optional<FormPair> PairSplitter::next_pair() {
  RawPair raw;
  if (!next_raw_pair(raw)) return std::nullopt;
  const Text key = decode_key(raw, texts_, body_.data() + body_.size());
  return FormPair{key, decode_value(raw, texts_, body_.data() + body_.size())};
}

// Most keys and values that decoding changes are short and stay ASCII:
// brackets and punctuation escaped, words joined by '+'.
Text decode_marked(std::string_view raw, TextStore& texts, const char* readable_end) {
  if (const std::optional<Text> decoded = decode_short_ascii(raw, readable_end, texts)) return *decoded;
  return decode_component(raw, texts);
}

}  // namespace quillform
