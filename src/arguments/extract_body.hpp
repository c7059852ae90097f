#pragma once
// Conversion of the body argument: a bytes object, or an instance of a
// subclass, read in place. Nothing else is accepted: no buffer protocol, no
// text encoding.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "python/result.hpp"

namespace quillform {

// A read-only view of the object's bytes, valid while the caller keeps the
// object (a bytes object never changes), or the wrong-type error.
Result<std::string_view> extract_body(PyObject* body);

}  // namespace quillform
