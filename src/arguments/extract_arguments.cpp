/*
 * Checks the type of each bound argument before reading it, and words the refusals. A refusal
 * starts as a plain TypeError, which argument_error can then prefix with the parameter's name.
 */
#include "arguments/extract_arguments.hpp"

#include <string>

namespace quillform {
namespace {

PythonError wrong_type(PyObject* object, std::string_view expected) {
  std::string message;
  // None is named by its value, other objects by their type.
  if (object == Py_None) {
    message = "'None' is not an instance of '" + std::string(expected) + "'";
  } else {
    message = "'" + std::string(Py_TYPE(object)->tp_name) + "' object is not an instance of '" +
              std::string(expected) + "'";
  }
  return PythonError::with_message(PyExc_TypeError, message);
}

}  // namespace

Result<std::string_view> extract_body(PyObject* body) {
  if (!PyType_HasFeature(Py_TYPE(body), Py_TPFLAGS_BYTES_SUBCLASS)) return wrong_type(body, "bytes");
  return std::string_view(PyBytes_AS_STRING(body), static_cast<std::size_t>(PyBytes_GET_SIZE(body)));
}

Result<bool> extract_build_json(PyObject* build_json) {
  // bool cannot be subclassed and has two instances, so an exact type check and a pointer
  // comparison suffice.
  if (Py_IS_TYPE(build_json, &PyBool_Type)) return build_json == Py_True;
  return wrong_type(build_json, "bool");
}

PythonError argument_error(std::string_view parameter, PythonError error) {
  PyObject* exception = error.exception();
  if (!Py_IS_TYPE(exception, reinterpret_cast<PyTypeObject*>(PyExc_TypeError))) return error;
  PyObject* text = PyObject_Str(exception);
  std::string message = "argument '" + std::string(parameter) + "': ";
  // When str() or its encoding fails, that exception is cleared and the message ends after the
  // prefix.
  if (text != nullptr) {
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &length);
    if (utf8 != nullptr) message.append(utf8, static_cast<std::size_t>(length));
    else PyErr_Clear();
    Py_DECREF(text);
  } else {
    PyErr_Clear();
  }
  return PythonError::with_message(PyExc_TypeError, message);
}

}  // namespace quillform
