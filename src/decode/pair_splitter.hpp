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
  // Where a split stands: the start of the next segment, and the separator
  // masks of the window's bytes from there on (bit 0 is the byte at `at`;
  // bits past the window or the body are clear). A plain value: a loop that
  // keeps its cursor in a local, passed to nothing out of line, keeps it in
  // registers from pair to pair instead of storing and reloading it.
  struct Cursor {
    const char* at = nullptr;
    // Where the bytes that the masks describe end; null while windows are
    // turned off (see leave_window).
    const char* window_end = nullptr;
    SeparatorMasks masks;
  };

  PairSplitter(std::string_view body, MemoryResource* memory);

  // The next pair, or nothing once the body is exhausted (and ever after).
  // Its decoded texts live as long as the splitter.
  std::optional<FormPair> next_pair();
  // The next pair undecoded, into `pair`; false once the body is exhausted.
  bool next_raw_pair(RawPair& pair) { return next_raw_pair(cursor_, pair); }
  // The part of the body not split yet.
  std::string_view remaining() const { return remaining(cursor_); }

  // The same with a cursor of the caller's, which starts as `start()` and
  // moves on with every pair; the splitter's own cursor stays where it is.
  // Inline: most pairs are read from the current window with a handful of
  // bit operations.
  Cursor start() const { return cursor_; }
  bool next_raw_pair(Cursor& cursor, RawPair& pair) const;
  std::string_view remaining(const Cursor& cursor) const {
    return std::string_view(cursor.at, static_cast<std::size_t>(end_ - cursor.at));
  }

 private:
  static constexpr std::size_t kWindow = kSeparatorWindow;

  // Describes a segment of `length` bytes from `start` into `pair`, from
  // the masks of its bytes ('=' and special; bit 0 is the segment's first
  // byte, and any bits at or past `length` belong to no '=' nor special
  // byte).
  static void fill(RawPair& pair, const char* start, std::size_t length, std::uint64_t equals,
                   std::uint64_t special);
  // Moves `cursor` on by `count` bytes, which must not pass its window's end.
  static void advance(Cursor& cursor, std::size_t count);
  // The last segment, when the cursor's window reaches the end of the body
  // and holds no '&' from the cursor on.
  bool last_raw_pair(Cursor& cursor, RawPair& pair) const;
  // Loads the cursor's window again, from where it stands. Inline but for
  // the last bytes of the body, which are copied out first.
  void load_window(Cursor& cursor) const;
  static SeparatorMasks last_window_masks(const char* at, std::size_t size);
  // A segment scanned on its own, and where the split goes on after it.
  struct Across {
    RawPair pair;
    const char* next;  // where the next segment may start
    // Where the cursor's window is to end there: `next`, or null when the
    // segment was too long for windows (see leave_window).
    const char* window_end;
    bool found;  // false once the body is exhausted
  };
  // The next pair from `at`, for a segment that crosses the end of the
  // window, a run of empty segments, or a long value. Out of line; what it
  // finds is copied out, so that the caller's cursor and pair, which the
  // common path keeps inline, never have their address taken and can stay
  // in registers.
  Across next_raw_pair_across(const char* at) const;
  // Moves the cursor to the segment after one scanned on its own, with no
  // window: the next pair loads one there. A window pays only when it
  // holds several pairs, though: after a segment too long for one, the
  // cursor's window end is null, which reads as a window that held no '&'
  // however far it is from the cursor, so that the next segment is scanned
  // on its own too, as long ones are best, until a short one turns windows
  // on again.
  static void leave_window(Cursor& cursor, const Across& across) {
    cursor.at = across.next;
    cursor.window_end = across.window_end;
    cursor.masks = SeparatorMasks{};
  }
  // The next pair, for a segment that runs past the window.
  bool next_raw_pair_beyond(Cursor& cursor, RawPair& pair) const {
    const Across across = next_raw_pair_across(cursor.at);
    leave_window(cursor, across);
    pair = across.pair;
    return across.found;
  }
  // The next pair after a run of empty segments. The window is kept while
  // the segment after them starts inside it.
  bool next_raw_pair_after_empty(Cursor& cursor, RawPair& pair) const {
    const Across across = next_raw_pair_across(cursor.at);
    if (across.next < cursor.window_end) {
      advance(cursor, static_cast<std::size_t>(across.next - cursor.at));
    } else {
      leave_window(cursor, across);
    }
    pair = across.pair;
    return across.found;
  }

  std::string_view body_;
  const char* end_;
  Cursor cursor_;
  TextStore texts_;
};

QUILLFORM_ALWAYS_INLINE void PairSplitter::fill(RawPair& pair, const char* start, std::size_t length,
                                                std::uint64_t equals, std::uint64_t special) {
  if (equals != 0) {
    const auto key_length = static_cast<std::size_t>(bits::trailing_zeros(equals));
    // The key's bits and its '=', which is never special.
    const std::uint64_t in_key = equals ^ (equals - 1);
    pair.key = std::string_view(start, key_length);
    pair.value = std::string_view(start + key_length + 1, length - key_length - 1);
    // Most segments have no special byte at all.
    if (special == 0) [[likely]] {
      pair.key_plain = true;
      pair.value_plain = true;
    } else {
      pair.key_plain = (special & in_key) == 0;
      pair.value_plain = (special & ~in_key) == 0;
    }
  } else {
    pair.key = std::string_view(start, length);
    pair.value = std::string_view();
    pair.key_plain = special == 0;
    pair.value_plain = true;
  }
}

QUILLFORM_ALWAYS_INLINE void PairSplitter::advance(Cursor& cursor, std::size_t count) {
  // Two shifts, as `count` may be the whole window.
  const std::size_t first = count - 1;
  cursor.at += count;
  cursor.masks.ampersands = cursor.masks.ampersands >> first >> 1;
  cursor.masks.equals = cursor.masks.equals >> first >> 1;
  cursor.masks.special = cursor.masks.special >> first >> 1;
}

QUILLFORM_ALWAYS_INLINE void PairSplitter::load_window(Cursor& cursor) const {
  const auto left = static_cast<std::size_t>(end_ - cursor.at);
  if (left >= kWindow) [[likely]] {
    cursor.window_end = cursor.at + kWindow;
    cursor.masks = separator_masks(cursor.at, kWindow);
  } else {
    cursor.window_end = end_;
    cursor.masks = last_window_masks(cursor.at, left);
  }
}

// The rest of the body, inside the window: one segment, or nothing.
QUILLFORM_ALWAYS_INLINE bool PairSplitter::last_raw_pair(Cursor& cursor, RawPair& pair) const {
  if (cursor.at >= end_) return false;
  fill(pair, cursor.at, static_cast<std::size_t>(end_ - cursor.at), cursor.masks.equals, cursor.masks.special);
  cursor.at = end_;
  cursor.masks = SeparatorMasks{};
  return true;
}

// A segment that starts a pair (not '&') and ends inside the window is read
// off the window's masks at once: its end is the first '&', its key ends at
// the first '=' before that, and the special bits below each end tell
// whether its parts are plain. When no '&' is left in the window, a window
// loaded from the segment's start may hold its end; a window that reaches
// the end of the body holds the last segment whole.
QUILLFORM_ALWAYS_INLINE bool PairSplitter::next_raw_pair(Cursor& cursor, RawPair& pair) const {
  std::uint64_t ampersands = cursor.masks.ampersands;
  if ((ampersands & 1) != 0 || ampersands == 0) [[unlikely]] {
    if (ampersands == 0) {
      // A window from here on that holds no '&', or windows turned off (a
      // null end, so compared as a number): the segment is scanned on its
      // own, which also serves a last one.
      if (reinterpret_cast<std::uintptr_t>(cursor.window_end) - reinterpret_cast<std::uintptr_t>(cursor.at) >= kWindow) {
        return next_raw_pair_beyond(cursor, pair);
      }
      if (cursor.window_end == end_) return last_raw_pair(cursor, pair);
      load_window(cursor);
      ampersands = cursor.masks.ampersands;
      if (ampersands == 0) {
        if (cursor.window_end == end_) return last_raw_pair(cursor, pair);
        return next_raw_pair_beyond(cursor, pair);
      }
    }
    if ((ampersands & 1) != 0) return next_raw_pair_after_empty(cursor, pair);
  }
  const auto length = static_cast<std::size_t>(bits::trailing_zeros(ampersands));
  // The segment's bits and its '&', which is neither '=' nor special.
  const std::uint64_t inside = ampersands ^ (ampersands - 1);
  fill(pair, cursor.at, length, cursor.masks.equals & inside, cursor.masks.special & inside);
  advance(cursor, length + 1);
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
