#include "arguments/numpy_bool.hpp"

#include <string_view>

#include "python/owned_ref.hpp"

namespace quillform {
namespace {

// Whether `text` is a str whose UTF-8 text is one of `wanted`; an error on
// the way (a lone surrogate) is cleared and counts as no.
template <class... Wanted>
bool utf8_text_is(PyObject* text, Wanted... wanted) {
  if (!PyUnicode_Check(text)) return false;
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &length);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return false;
  }
  const std::string_view view(utf8, static_cast<std::size_t>(length));
  return ((view == wanted) || ...);
}

}  // namespace

bool is_numpy_bool_type(PyTypeObject* type) {
  OwnedRef module = OwnedRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  if (!utf8_text_is(module.get(), std::string_view("numpy"))) return false;
  OwnedRef name = OwnedRef::steal(PyType_GetName(type));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  return utf8_text_is(name.get(), std::string_view("bool_"), std::string_view("bool"));
}

}  // namespace quillform
