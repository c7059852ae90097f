#pragma once
// Texts taken from Python objects for error messages, always as well-formed
// UTF-8. A text that cannot be encoded (a lone surrogate) is encoded with
// "surrogatepass" and decoded back with replacement, so each lone surrogate
// shows as three U+FFFD. A str() that raises is reported as unraisable and a
// fixed stand-in takes its place, so making a message never fails.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "python/python_error.hpp"

namespace quillform {

// The text of a str object.
std::string text_of_str(PyObject* text);

// The text of str(object); "<unprintable {type name} object>" when str()
// raises, after reporting that exception as unraisable on the object.
std::string printable_text(PyObject* object);

// The qualified name of a type (PyType_GetQualName), such as "Outer.Inner";
// "<failed to extract type name>" when it cannot be had.
std::string type_qualified_name(PyTypeObject* type);

// "{type}: {str() of the exception}" of a Python error, for the messages of
// internal failures.
std::string error_description(const PythonError& error);

}  // namespace quillform
