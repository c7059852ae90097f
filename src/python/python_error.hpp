#pragma once
// A Python error carried as a value: one normalised exception instance, with
// its traceback attached. Operations hand it back to the entry point, which
// sets it as the interpreter's current exception.

#include <string_view>
#include <utility>

#include "python/owned_ref.hpp"

namespace quillform {

class PythonError {
 public:
  // Takes the interpreter's pending exception, normalised, and clears it.
  // When a call reported failure without setting one, a SystemError stands in.
  static PythonError fetch();

  // A new exception of `type` whose one argument is `message`, given as UTF-8.
  static PythonError with_message(PyObject* type, std::string_view message);

  // The exception instance, borrowed.
  PyObject* exception() const { return exception_.get(); }

  // Sets the error as the interpreter's current exception.
  void restore() &&;

 private:
  explicit PythonError(OwnedRef exception) : exception_(std::move(exception)) {}

  OwnedRef exception_;
};

}  // namespace quillform
