#pragma once
// Conversion of the build_json argument to a flag. Only a bool and numpy's
// boolean scalar are accepted: 0, 1, None and objects with a __bool__ of
// their own are refused, with no truth test.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/result.hpp"

namespace quillform {

// True or false, or the error: the wrong-type error, the TypeError of a
// numpy boolean type without a truth slot, or the error its truth slot set.
Result<bool> extract_build_json(PyObject* build_json);

}  // namespace quillform
