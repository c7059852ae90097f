#pragma once
// The str of a decoded text (well-formed UTF-8, any length, U+0000 allowed).
// A null from the interpreter abandons the call (see lib/created.hpp).
// Inline: a body makes one str per key and value, most of them short.

#include <cstdint>
#include <string_view>

#include "decode/byte_scan.hpp"
#include "decode/text.hpp"
#include "decode/utf8_widen.hpp"
#include "platform/compiler.hpp"
#include "python/created.hpp"
#include "python/owned_ref.hpp"
#include "python/str_lender.hpp"

namespace quillform {

// Pure ASCII is copied straight into a new compact str: the very object
// PyUnicode_FromStringAndSize makes of it, without its decoder. Lengths 0
// and 1 go through that call, which hands out the interpreter's shared
// empty and one-character strings.
inline OwnedRef ascii_to_python(std::string_view text) {
  const auto length = static_cast<Py_ssize_t>(text.size());
  if (length <= 1) return created(PyUnicode_FromStringAndSize(text.data(), length));
  OwnedRef str = created(PyUnicode_New(length, 127));
  // A str made for ASCII is compact, its characters right after its header:
  // no need to ask which layout it has.
  scan::copy_bytes(reinterpret_cast<char*>(reinterpret_cast<PyASCIIObject*>(str.get()) + 1), text.data(), text.size());
  return str;
}

// Any other text goes by its shape: its character count and widest
// character give the str's length and storage width, the narrowest that
// holds every character, as the interpreter requires of every str. The
// characters are then written straight into that storage. A single
// character goes through the interpreter's own call, which hands out its
// shared strs of the first 256 characters.
QUILLFORM_ALWAYS_INLINE OwnedRef str_of_shape(std::string_view text, Utf8Shape shape) {
  if (shape.widest == 0x7F) return ascii_to_python(text);
  if (shape.characters == 1) {
    return created(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  }
  OwnedRef str = created(PyUnicode_New(static_cast<Py_ssize_t>(shape.characters), static_cast<Py_UCS4>(shape.widest)));
  void* const storage = PyUnicode_DATA(str.get());
  switch (PyUnicode_KIND(str.get())) {
    case PyUnicode_1BYTE_KIND:
      widen_utf8(text, static_cast<std::uint8_t*>(storage));
      break;
    case PyUnicode_2BYTE_KIND:
      widen_utf8(text, static_cast<std::uint16_t*>(storage));
      break;
    default:
      widen_utf8(text, static_cast<std::uint32_t*>(storage));
      break;
  }
  return str;
}

// A text whose shape the decoder did not keep is measured first. Kept out
// of line, as is the next one: the callers' loops, which ASCII text runs
// through, stay small.
QUILLFORM_NOINLINE inline OwnedRef decoded_to_python(std::string_view text) {
  return str_of_shape(text, measure_utf8(text));
}

// A long text that carries its shape is not read to measure it.
QUILLFORM_NOINLINE inline OwnedRef shaped_to_python(const Text& text) {
  return str_of_shape(text.bytes(), text.shape());
}

inline OwnedRef text_to_python(std::string_view text) {
  if (scan::is_ascii(text.data(), text.size())) return ascii_to_python(text);
  return decoded_to_python(text);
}

// The same str for a text the decoder has already looked at: its ASCII mark
// settles the way without a second look at the bytes, as does the shape
// of a long text that carries one. A text decoded into a lent str is that
// str.
inline OwnedRef text_to_python(const Text& text) {
  if (text.is_ascii_to_copy()) return ascii_to_python(text.bytes());
  if (text.is_lent()) return OwnedRef::borrow(lent_str(text.bytes().data()));
  if (text.is_shaped()) return shaped_to_python(text);
  return decoded_to_python(text.bytes());
}

}  // namespace quillform
