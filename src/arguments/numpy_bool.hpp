#pragma once
// Recognition of numpy's boolean scalar without importing numpy: by its
// type's __module__ ("numpy") and name ("bool_", or "bool" from numpy 2 on).

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace quillform {

// Whether `type` is taken for numpy's boolean scalar type. Anything that goes
// wrong while finding out counts as no, and its exception is discarded.
bool is_numpy_bool_type(PyTypeObject* type);

}  // namespace quillform
