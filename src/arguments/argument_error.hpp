#pragma once
// The error raised for a refused argument. An exact TypeError is raised anew
// as "argument '{parameter}': {message}", with the original's __cause__
// (which also suppresses the context, so a traceback shows no exception that
// the caller was handling); any other error is raised as it is.

#include <string_view>

#include "python/python_error.hpp"

namespace quillform {

PythonError argument_error(std::string_view parameter, PythonError error);

}  // namespace quillform
