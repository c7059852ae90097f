/*
 * Makes the exception type on first use, keeps it in a static once-object, and raises it with a
 * text message. When a Python object cannot be made, the failure leaves as a C++ InternalFailure
 * instead.
 */
#include "arguments/internal_failure_exception.hpp"

#include <string>

#include "arguments/message_text.hpp"
#include "memory/internal_failure.hpp"
#include "python/once_object.hpp"
#include "python/owned_ref.hpp"
#include "python/python_error.hpp"

namespace quillform {
namespace {

constexpr const char* kTypeName = "quillform.NativeFailure";
constexpr const char* kTypeDoc =
    "Raised when the native code called from Python fails.\n"
    "\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so\n"
    "that it typically propagates all the way through the stack and makes the\n"
    "interpreter exit.";
constexpr std::string_view kGenericMessage = "the native code of quillform failed";

OnceObject internal_failure_type_once;

}  // namespace

PyObject* internal_failure_type() {
  PyObject* type = internal_failure_type_once.get([] {
    return PyErr_NewExceptionWithDoc(kTypeName, kTypeDoc, PyExc_BaseException, nullptr);
  });
  if (type == nullptr) {
    std::string message = "Failed to initialize new exception type.";
    // The Python error, if one is set, is added to the message so that the C++ exception carries
    // the cause.
    if (PyErr_Occurred()) message += " " + error_description(PythonError::fetch());
    throw InternalFailure(message);
  }
  return type;
}

void set_internal_failure(std::string_view message) {
  if (message.empty()) message = kGenericMessage;
  PyObject* type = internal_failure_type();
  // With "replace", ill-formed bytes become U+FFFD and do not fail the decoding.
  OwnedRef text = OwnedRef::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) throw InternalFailure("PyObject pointer is null");
  // PyErr_SetObject takes its own references, so text can be released on return.
  PyErr_SetObject(type, text.get());
}

}  // namespace quillform
