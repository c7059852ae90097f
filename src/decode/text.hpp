#pragma once
// Decoded text: a span of bytes that is either a view of the request body
// (decoding changed nothing) or lies in the call's TextStore (decoding
// produced different bytes). Either way the bytes outlive every Text that
// points at them, so a Text is a plain value: copying it copies two words.
// It also remembers whether its bytes are pure ASCII, which the decoder
// learns for free and the conversion to Python can use. A long decoded text
// may also carry its shape (character count and widest character), which
// the decoder measured while it validated: it is kept right after the
// text's bytes, so the Text stays two words and the conversion does not
// read the bytes once more only to size the str. A long ASCII text may be
// the whole of a room a TextLender lent (see text_lender.hpp), which the
// conversion then hands out as it is.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "decode/utf8_widen.hpp"
#include "memory/memory_resource.hpp"

namespace quillform {

// Every string the core owns is allocated from the call's memory resource.
using String = ResourceString;

class Text {
 public:
  Text() = default;
  // `ascii` must be true only when every byte is below 0x80.
  static Text view_of(std::string_view bytes, bool ascii) { return Text(bytes, ascii ? kAscii : 0); }
  static Text decoded(std::string_view bytes, bool ascii) {
    return Text(bytes, kDecoded | (ascii ? kAscii : 0));
  }

  // Decoded ASCII bytes that are the whole text of a settled lent room.
  static Text lent_ascii(std::string_view bytes) { return Text(bytes, kDecoded | kAscii | kLent); }

  // Room a shaped text needs right after its bytes.
  static constexpr std::size_t kShapeSize = sizeof(Utf8Shape);
  // Decoded non-ASCII bytes followed by kShapeSize bytes of room, where the
  // shape goes.
  static Text shaped(std::string_view bytes, char* room_after, const Utf8Shape& shape) {
    std::memcpy(room_after, &shape, kShapeSize);
    return Text(bytes, kDecoded | kShaped);
  }

  std::string_view bytes() const { return {data_, size_and_marks_ & kSizeMask}; }
  bool is_view() const { return (size_and_marks_ & kDecoded) == 0; }
  bool is_ascii() const { return (size_and_marks_ & kAscii) != 0; }
  bool is_shaped() const { return (size_and_marks_ & kShaped) != 0; }
  bool is_lent() const { return (size_and_marks_ & kLent) != 0; }
  // ASCII that is not a lent room's text: copied by the conversion.
  bool is_ascii_to_copy() const { return (size_and_marks_ & (kAscii | kLent)) == kAscii; }
  // Only for a shaped text.
  Utf8Shape shape() const {
    Utf8Shape shape;
    std::memcpy(&shape, data_ + (size_and_marks_ & kSizeMask), kShapeSize);
    return shape;
  }
  friend bool operator==(const Text& text, std::string_view other) { return text.bytes() == other; }

 private:
  // The four top bits of the size word carry the marks; no text comes
  // near 2^60 bytes.
  static constexpr std::size_t kDecoded = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  static constexpr std::size_t kAscii = kDecoded >> 1;
  static constexpr std::size_t kShaped = kAscii >> 1;
  static constexpr std::size_t kLent = kShaped >> 1;
  static constexpr std::size_t kSizeMask = kLent - 1;

  Text(std::string_view bytes, std::size_t marks) : data_(bytes.data()), size_and_marks_(bytes.size() | marks) {}

  const char* data_ = "";
  std::size_t size_and_marks_ = kAscii;
};

static_assert(std::is_trivially_copyable_v<Text> && sizeof(Text) == 2 * sizeof(std::size_t));

}  // namespace quillform
