#pragma once
// Decoded text: a span of bytes that is either a view of the request body
// (decoding changed nothing) or lies in the call's TextStore (decoding
// produced different bytes). Either way the bytes outlive every Text that
// points at them, so a Text is a plain value: copying it copies two words.
// It also remembers whether its bytes are pure ASCII, which the decoder
// learns for free and the conversion to Python can use. A long decoded text
// may also carry its shape (character count and widest character), which
// the decoder measured while it validated: the store holds it just before
// the text's bytes, so the Text stays two words and the conversion does not
// read the bytes once more only to size the str.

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

  // Room the store leaves before the bytes of a shaped text.
  static constexpr std::size_t kShapeSize = sizeof(Utf8Shape);
  // Decoded non-ASCII bytes, right after `header`, where the shape goes.
  static Text shaped(std::string_view bytes, char* header, const Utf8Shape& shape) {
    std::memcpy(header, &shape, kShapeSize);
    return Text(bytes, kDecoded | kShaped);
  }

  std::string_view bytes() const { return {data_, size_and_marks_ & kSizeMask}; }
  bool is_view() const { return (size_and_marks_ & kDecoded) == 0; }
  bool is_ascii() const { return (size_and_marks_ & kAscii) != 0; }
  bool is_shaped() const { return (size_and_marks_ & kShaped) != 0; }
  // Only for a shaped text.
  Utf8Shape shape() const {
    Utf8Shape shape;
    std::memcpy(&shape, data_ - kShapeSize, kShapeSize);
    return shape;
  }
  friend bool operator==(const Text& text, std::string_view other) { return text.bytes() == other; }

 private:
  // The three top bits of the size word carry the marks; no text comes
  // near 2^61 bytes.
  static constexpr std::size_t kDecoded = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  static constexpr std::size_t kAscii = kDecoded >> 1;
  static constexpr std::size_t kShaped = kAscii >> 1;
  static constexpr std::size_t kSizeMask = kShaped - 1;

  Text(std::string_view bytes, std::size_t marks) : data_(bytes.data()), size_and_marks_(bytes.size() | marks) {}

  const char* data_ = "";
  std::size_t size_and_marks_ = kAscii;
};

static_assert(std::is_trivially_copyable_v<Text> && sizeof(Text) == 2 * sizeof(std::size_t));

}  // namespace quillform
