#include "python/python_error.hpp"

#include "python/created.hpp"

namespace quillform {
namespace {

// The pending exception as a normalised instance with its traceback attached,
// or null if none is set. Either way no exception is pending afterwards.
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
  OwnedRef owned_type = OwnedRef::steal(type);
  OwnedRef owned_value = OwnedRef::steal(value);
  OwnedRef owned_traceback = OwnedRef::steal(traceback);
  if (owned_traceback && owned_value) PyException_SetTraceback(value, traceback);
  return owned_value;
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

// Setting the instance as it is leaves its __context__ alone: the exception
// that the caller may be handling is not chained to it.
void PythonError::restore() && {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception_.release());
#else
  OwnedRef type = OwnedRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exception_.get())));
  OwnedRef traceback = OwnedRef::steal(PyException_GetTraceback(exception_.get()));
  PyErr_Restore(type.release(), exception_.release(), traceback.release());
#endif
}

}  // namespace quillform
