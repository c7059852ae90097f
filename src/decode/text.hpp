#pragma once
// Decoded text: a span of bytes that is either a view of the request body
// (decoding changed nothing) or lies in the call's TextStore (decoding
// produced different bytes). Either way the bytes outlive every Text that
// points at them, so a Text is a plain value: copying it copies two words.
// It also remembers whether its bytes are pure ASCII, which the decoder
// learns for free and the conversion to Python can use.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "decode/memory_resource.hpp"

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

  std::string_view bytes() const { return {data_, size_and_marks_ & kSizeMask}; }
  bool is_view() const { return (size_and_marks_ & kDecoded) == 0; }
  bool is_ascii() const { return (size_and_marks_ & kAscii) != 0; }
  friend bool operator==(const Text& text, std::string_view other) { return text.bytes() == other; }

 private:
  // The two top bits of the size word carry the marks; no text comes near
  // 2^62 bytes.
  static constexpr std::size_t kDecoded = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
  static constexpr std::size_t kAscii = kDecoded >> 1;
  static constexpr std::size_t kSizeMask = kAscii - 1;

  Text(std::string_view bytes, std::size_t marks) : data_(bytes.data()), size_and_marks_(bytes.size() | marks) {}

  const char* data_ = "";
  std::size_t size_and_marks_ = kAscii;
};

static_assert(std::is_trivially_copyable_v<Text>);

}  // namespace quillform
