#include "arguments/wrong_type_error.hpp"

#include <string>

#include "arguments/message_text.hpp"

namespace quillform {

PythonError wrong_type_error(PyObject* object, std::string_view expected) {
  const std::string expected_text = "'" + std::string(expected) + "'";
  if (object == Py_None) {
    return PythonError::with_message(PyExc_TypeError, "'None' is not an instance of " + expected_text);
  }
  return PythonError::with_message(PyExc_TypeError, "'" + type_qualified_name(Py_TYPE(object)) +
                                                        "' object is not an instance of " +
                                                        expected_text);
}

}  // namespace quillform
