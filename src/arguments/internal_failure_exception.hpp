#pragma once
// The exception type that carries an internal failure out of the module. It
// derives from BaseException, not Exception, so that ordinary handlers let it
// pass. It is made once per process and is not an attribute of the module.

#include <string_view>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace quillform {

// The type, made on first use. Throws InternalFailure when it cannot be made.
PyObject* internal_failure_type();

// Sets the internal-failure exception, with `message` as its one argument,
// as the interpreter's current exception. An empty message gets the generic
// text. Throws InternalFailure when the exception cannot be made.
void set_internal_failure(std::string_view message);

}  // namespace quillform
