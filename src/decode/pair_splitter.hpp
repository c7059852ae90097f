#pragma once
// Splits a form body into key/value pairs, one at a time and in body order.
// Only '&' separates pairs and the first '=' of a pair separates its key from
// its value; both are found in the raw bytes, before any decoding. The
// splitter looks at the body through a window of separator masks (64 bytes
// from where it last looked), which serves every pair that starts inside it.

#include <cstdint>
#include <optional>
#include <string_view>

#include "decode/decode_component.hpp"
#include "decode/separator_masks.hpp"
#include "decode/short_key.hpp"
#include "decode/text.hpp"
#include "decode/text_store.hpp"
#include "memory/memory_resource.hpp"
#include "platform/compiler.hpp"

namespace quillform {

struct FormPair {
  Text key;
  Text value;
};

// A pair as it stands in the body, before decoding. A part marked plain has
// no '+', no '%' and no byte outside ASCII, so decoding would leave it as it
// is; unmarked parts may still turn out unchanged.
struct RawPair {
  std::string_view key;
  std::string_view value;
  bool key_plain = false;
  bool value_plain = false;
};

class PairSplitter {
 public:
  PairSplitter(std::string_view body, MemoryResource* memory);

  // The next pair, or nothing once the body is exhausted (and ever after).
  // Its decoded texts live as long as the splitter.
  std::optional<FormPair> next_pair();
  // The next pair undecoded, into `pair`; false once the body is exhausted.
  // Inline: most pairs are read from the current window with a handful of
  // bit operations.
  bool next_raw_pair(RawPair& pair);
  // The part of the body not split yet.
  std::string_view remaining() const { return body_.substr(at_); }

 private:
  static constexpr std::size_t kWindow = kSeparatorWindow;

  // Loads the window of the 64 bytes from `at` (inside the body).
  void load_window(std::size_t at);
  // The next pair, for a segment that crosses the end of the window, a run
  // of empty segments, or a long value.
  bool next_raw_pair_across(RawPair& pair);
  // The same into a pair of its own, copied out: the caller's pair, which
  // the common path fills inline, never has its address taken and can stay
  // in registers.
  bool next_raw_pair_across_copied(RawPair& pair) {
    RawPair found;
    const bool more = next_raw_pair_across(found);
    pair = found;
    return more;
  }

  std::string_view body_;
  std::size_t at_ = 0;  // where the next segment may start
  std::size_t window_at_ = 0;
  SeparatorMasks window_;
  // Whether pairs are read from windows. A segment too long for one turns
  // this off, and the segments after it are scanned on their own, as long
  // ones are best, until a short one turns it on again: a window pays only
  // when it holds several pairs.
  bool windowed_ = true;
  TextStore texts_;
};

// A segment that starts a pair (not '&') and ends inside the window, or runs
// to the end of the body within it, is read off the window's masks at once:
// its end is the first '&', its key ends at the first '=' before that, and
// the special bits below each end tell whether its parts are plain. Bits past
// the end of the body are clear, so they read as no separator at all.
inline bool PairSplitter::next_raw_pair(RawPair& pair) {
  const std::size_t at = at_;
  const std::size_t size = body_.size();
  if (at >= size) return false;
  unsigned offset = 0;
  if (at - window_at_ < kWindow) {
    offset = static_cast<unsigned>(at - window_at_);
  } else {
    if (!windowed_) return next_raw_pair_across_copied(pair);
    load_window(at);
  }
  std::uint64_t ampersands = window_.ampersands >> offset;
  if (ampersands == 0 && offset != 0 && window_at_ + kWindow < size) {
    // The segment runs past the window; one that starts with it may hold it.
    load_window(at);
    offset = 0;
    ampersands = window_.ampersands;
  }
  const bool ends_inside = ampersands != 0;
  if ((ampersands & 1) != 0 || (!ends_inside && window_at_ + kWindow < size)) return next_raw_pair_across_copied(pair);
  const auto length = ends_inside ? static_cast<std::size_t>(bits::trailing_zeros(ampersands)) : size - at;
  const std::uint64_t inside = ends_inside ? (std::uint64_t{1} << length) - 1 : ~std::uint64_t{0};
  const std::uint64_t equals = window_.equals >> offset & inside;
  const std::uint64_t special = window_.special >> offset & inside;
  const char* const start = body_.data() + at;
  if (equals != 0) {
    const auto key_length = static_cast<std::size_t>(bits::trailing_zeros(equals));
    const std::uint64_t in_key = (std::uint64_t{1} << key_length) - 1;
    pair.key = std::string_view(start, key_length);
    pair.value = std::string_view(start + key_length + 1, length - key_length - 1);
    pair.key_plain = (special & in_key) == 0;
    pair.value_plain = (special & ~in_key) == 0;
  } else {
    pair.key = std::string_view(start, length);
    pair.value = std::string_view();
    pair.key_plain = special == 0;
    pair.value_plain = true;
  }
  at_ = ends_inside ? at + length + 1 : size;
  return true;
}

// The decoded text of a raw key or value not marked plain; decoded bytes
// go to `texts`. The bytes from the text up to `readable_end` (the end of
// its body, or null) may be read by the decoder.
Text decode_marked(std::string_view raw, TextStore& texts, const char* readable_end);

// The decoded key and value of a raw pair, the same way. A plain key or
// value, the most common kind, is settled inline.
inline Text decode_key(const RawPair& pair, TextStore& texts, const char* readable_end) {
  return pair.key_plain ? Text::view_of(pair.key, true) : decode_marked(pair.key, texts, readable_end);
}
// Values are often long: those are not offered to the short decoder.
inline Text decode_value(const RawPair& pair, TextStore& texts, const char* readable_end) {
  if (pair.value_plain) return Text::view_of(pair.value, true);
  if (pair.value.size() > kShortTextLength) return decode_component(pair.value, texts);
  return decode_marked(pair.value, texts, readable_end);
}

}  // namespace quillform
