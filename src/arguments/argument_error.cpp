#include "arguments/argument_error.hpp"

#include <string>

#include "arguments/message_text.hpp"

namespace quillform {

PythonError argument_error(std::string_view parameter, PythonError error) {
  PyObject* refusal = error.exception();
  // A subclass of TypeError is the converter's own and passes unchanged.
  if (!Py_IS_TYPE(refusal, reinterpret_cast<PyTypeObject*>(PyExc_TypeError))) return error;
  PythonError wrapped = PythonError::with_message(
      PyExc_TypeError, "argument '" + std::string(parameter) + "': " + printable_text(refusal));
  // The new reference to the cause (null when there is none) passes to the
  // wrapper; setting it also sets __suppress_context__.
  PyException_SetCause(wrapped.exception(), PyException_GetCause(refusal));
  return wrapped;
}

}  // namespace quillform
