#pragma once
// The str of a decoded text (well-formed UTF-8, any length, U+0000 allowed).
// A null from the interpreter is an internal failure. Inline: a body makes
// one str per key and value, most of them short.

#include <string_view>

#include "decode/byte_scan.hpp"
#include "decode/text.hpp"
#include "lib/created.hpp"
#include "lib/owned_ref.hpp"

namespace quillform {

// Pure ASCII is copied straight into a new compact str: the very object
// PyUnicode_FromStringAndSize makes of it, without its decoder. Lengths 0
// and 1 go through that call, which hands out the interpreter's shared
// empty and one-character strings.
inline OwnedRef ascii_to_python(std::string_view text) {
  const auto length = static_cast<Py_ssize_t>(text.size());
  if (length <= 1) return created(PyUnicode_FromStringAndSize(text.data(), length));
  OwnedRef str = created(PyUnicode_New(length, 127));
  scan::copy_bytes(static_cast<char*>(PyUnicode_DATA(str.get())), text.data(), text.size());
  return str;
}

// Any other text goes through the interpreter's decoder, which makes the
// same str of ASCII too, only slower.
inline OwnedRef decoded_to_python(std::string_view text) {
  return created(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

inline OwnedRef text_to_python(std::string_view text) {
  if (scan::is_ascii(text.data(), text.size())) return ascii_to_python(text);
  return decoded_to_python(text);
}

// The same str for a text the decoder has already looked at: its ASCII mark
// settles the way without a second look at the bytes.
inline OwnedRef text_to_python(const Text& text) {
  return text.is_ascii() ? ascii_to_python(text.bytes()) : decoded_to_python(text.bytes());
}

}  // namespace quillform
