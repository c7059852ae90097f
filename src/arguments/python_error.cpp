#include "arguments/python_error.hpp"

#include "lib/created.hpp"

namespace quillform {
namespace {

// The pending exception as a normalised instance, or null if none is set.
OwnedRef take_pending_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return OwnedRef::steal(PyErr_GetRaisedException());
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return {};
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return OwnedRef::steal(value);
#endif
}

}  // namespace

PythonError PythonError::fetch() {
  if (OwnedRef exception = take_pending_exception()) return PythonError(std::move(exception));
  return with_message(PyExc_SystemError, "attempted to fetch exception but none was set");
}

PythonError PythonError::with_message(PyObject* type, std::string_view message) {
  OwnedRef text = created(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  OwnedRef exception = OwnedRef::steal(PyObject_CallOneArg(type, text.get()));
  // Making the exception can fail only for want of memory; that error is
  // then the one to report.
  if (!exception) exception = take_pending_exception();
  if (!exception) object_not_created();
  return PythonError(std::move(exception));
}

void PythonError::restore() && {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception_.release());
#else
  PyObject* exception = exception_.release();
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
  Py_INCREF(type);
  PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

}  // namespace quillform
