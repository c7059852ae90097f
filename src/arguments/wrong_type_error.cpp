#include "arguments/wrong_type_error.hpp"

#include <string>

#include "arguments/message_text.hpp"

namespace quillform {

// The message is appended piece by piece into one string: prepending to a
// temporary (a literal + std::string) makes g++ 12 at -O3 see an insert at
// the front that could overlap itself, and warn (-Wrestrict) where nothing
// overlaps.
PythonError wrong_type_error(PyObject* object, std::string_view expected) {
  std::string message = "'";
  if (object == Py_None) {
    message += "None' is not an instance of '";
  } else {
    message += type_qualified_name(Py_TYPE(object));
    message += "' object is not an instance of '";
  }
  message += expected;
  message += '\'';
  return PythonError::with_message(PyExc_TypeError, message);
}

}  // namespace quillform
