#pragma once
// Binding of parse's fast-call arguments to its two parameters, body and
// build_json, both positional-or-keyword and required.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "lib/result.hpp"

namespace quillform {

// Borrowed references to the bound argument objects.
struct BoundArguments {
  PyObject* body = nullptr;
  PyObject* build_json = nullptr;
};

Result<BoundArguments> bind_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace quillform
