#pragma once
// Conversion of the bound arguments: body to a view of its bytes, build_json
// to a flag, and the "argument '...': " wrapping of their refusals.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "lib/result.hpp"

namespace quillform {

// A read-only view of a bytes object's buffer, valid while the object lives.
Result<std::string_view> extract_body(PyObject* body);

Result<bool> extract_build_json(PyObject* build_json);

// The error to raise for a refused argument.
PythonError argument_error(std::string_view parameter, PythonError error);

}  // namespace quillform
