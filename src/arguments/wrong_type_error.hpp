#pragma once
// The TypeError for an argument of the wrong type, naming the object's type
// by its qualified name and the type that was expected.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "python/python_error.hpp"

namespace quillform {

// "'{actual}' object is not an instance of '{expected}'", or
// "'None' is not an instance of '{expected}'" for None.
PythonError wrong_type_error(PyObject* object, std::string_view expected);

}  // namespace quillform
