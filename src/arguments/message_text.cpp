#include "arguments/message_text.hpp"

#include <optional>
#include <string_view>

#include "python/created.hpp"
#include "python/owned_ref.hpp"

namespace quillform {
namespace {

// The UTF-8 text of a str object, or nothing (with no exception left set)
// when it holds a lone surrogate or is no str.
std::optional<std::string_view> utf8_view(PyObject* text) {
  if (!PyUnicode_Check(text)) return std::nullopt;
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &length);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(utf8, static_cast<std::size_t>(length));
}

// Surrogates are let through as their three-byte forms, which are ill-formed
// UTF-8, and decoding with replacement turns each byte of them into U+FFFD.
std::string text_with_surrogates_replaced(PyObject* text) {
  OwnedRef passed = created(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
  OwnedRef replaced = created(PyUnicode_DecodeUTF8(
      PyBytes_AS_STRING(passed.get()), PyBytes_GET_SIZE(passed.get()), "replace"));
  // Without surrogates the text encodes, unless memory ran out.
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(replaced.get(), &length);
  if (utf8 == nullptr) object_not_created();
  return std::string(utf8, static_cast<std::size_t>(length));
}

// The plain name of a type (PyType_GetName), or nothing.
std::optional<std::string> type_name(PyTypeObject* type) {
  OwnedRef name = OwnedRef::steal(PyType_GetName(type));
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return std::nullopt;
  }
  return text_of_str(name.get());
}

}  // namespace

std::string text_of_str(PyObject* text) {
  if (std::optional<std::string_view> utf8 = utf8_view(text)) return std::string(*utf8);
  if (!PyUnicode_Check(text)) return printable_text(text);
  return text_with_surrogates_replaced(text);
}

std::string printable_text(PyObject* object) {
  OwnedRef text = OwnedRef::steal(PyObject_Str(object));
  if (!text) {
    PyErr_WriteUnraisable(object);
    if (std::optional<std::string> name = type_name(Py_TYPE(object))) {
      return "<unprintable " + *name + " object>";
    }
    return "<unprintable object>";
  }
  return text_of_str(text.get());
}

std::string type_qualified_name(PyTypeObject* type) {
  OwnedRef name = OwnedRef::steal(PyType_GetQualName(type));
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return "<failed to extract type name>";
  }
  return text_of_str(name.get());
}

std::string error_description(const PythonError& error) {
  return type_qualified_name(Py_TYPE(error.exception())) + ": " + printable_text(error.exception());
}

}  // namespace quillform
