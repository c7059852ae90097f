#include "lib/python_text.hpp"

#include <cstring>

#include "decode/byte_scan.hpp"
#include "lib/created.hpp"

namespace quillform {

OwnedRef text_to_python(std::string_view text) {
  const auto length = static_cast<Py_ssize_t>(text.size());
  // Pure ASCII is copied straight into a new compact str: the very object
  // PyUnicode_FromStringAndSize makes of it, without its decoder. Lengths 0
  // and 1 go through that call, which hands out the interpreter's shared
  // empty and one-character strings.
  if (length > 1 && scan::is_ascii(text.data(), text.size())) {
    OwnedRef str = created(PyUnicode_New(length, 127));
    std::memcpy(PyUnicode_DATA(str.get()), text.data(), text.size());
    return str;
  }
  return created(PyUnicode_FromStringAndSize(text.data(), length));
}

}  // namespace quillform
