#include "lib/python_text.hpp"

#include "decode/byte_scan.hpp"
#include "lib/created.hpp"

namespace quillform {

namespace {

// Pure ASCII is copied straight into a new compact str: the very object
// PyUnicode_FromStringAndSize makes of it, without its decoder. Lengths 0
// and 1 go through that call, which hands out the interpreter's shared
// empty and one-character strings.
OwnedRef ascii_to_python(std::string_view text) {
  const auto length = static_cast<Py_ssize_t>(text.size());
  if (length <= 1) return created(PyUnicode_FromStringAndSize(text.data(), length));
  OwnedRef str = created(PyUnicode_New(length, 127));
  scan::copy_bytes(static_cast<char*>(PyUnicode_DATA(str.get())), text.data(), text.size());
  return str;
}

}  // namespace

OwnedRef text_to_python(std::string_view text) {
  if (scan::is_ascii(text.data(), text.size())) return ascii_to_python(text);
  return created(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

OwnedRef text_to_python(const Text& text) {
  if (text.is_ascii()) return ascii_to_python(text.bytes());
  return text_to_python(text.bytes());
}

}  // namespace quillform
