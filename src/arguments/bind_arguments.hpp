#pragma once
// Binding of a fast call's arguments to the slots of a parameter list:
// positional arguments first, then keywords in the order of kwnames, then the
// check for missing parameters. The first problem found is the TypeError.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "arguments/parse_parameters.hpp"
#include "python/result.hpp"

namespace quillform {

// Borrowed references to the argument objects, both set when binding
// succeeds.
struct BoundArguments {
  PyObject* body = nullptr;
  PyObject* build_json = nullptr;
};

// `args`, `nargs` and `kwnames` as the interpreter passes them to a fast call
// with keywords (nargs without the vectorcall offset flag).
Result<BoundArguments> bind_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                      const ParameterList& parameters = parse_parameters);

}  // namespace quillform
