/*
 * Checks the type flag first, because the PyBytes macros do not, and returns a view without
 * copying.
 */
#include "arguments/extract_body.hpp"

#include "arguments/wrong_type_error.hpp"

namespace quillform {

Result<std::string_view> extract_body(PyObject* body) {
  if (!PyType_HasFeature(Py_TYPE(body), Py_TPFLAGS_BYTES_SUBCLASS)) {
    return wrong_type_error(body, "bytes");
  }
  return std::string_view(PyBytes_AS_STRING(body), static_cast<std::size_t>(PyBytes_GET_SIZE(body)));
}

}  // namespace quillform
