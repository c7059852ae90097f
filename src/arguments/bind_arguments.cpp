#include "arguments/bind_arguments.hpp"

#include <array>
#include <string>
#include <string_view>

namespace quillform {
namespace {

constexpr std::array<std::string_view, 2> kParameters = {"body", "build_json"};

PythonError type_error(const std::string& message) {
  return PythonError::with_message(PyExc_TypeError, message);
}

}  // namespace

Result<BoundArguments> bind_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  std::array<PyObject*, 2> slots = {nullptr, nullptr};
  if (nargs > 2) {
    return type_error("parse() takes 2 positional arguments but " + std::to_string(nargs) +
                      " were given");
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[static_cast<std::size_t>(i)] = args[i];

  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, k);
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name, &length);
    std::size_t matched = kParameters.size();
    if (utf8 == nullptr) {
      PyErr_Clear();
    } else {
      const std::string_view text(utf8, static_cast<std::size_t>(length));
      for (std::size_t p = 0; p < kParameters.size(); ++p) {
        if (text == kParameters[p]) matched = p;
      }
    }
    if (matched == kParameters.size()) {
      const std::string shown = utf8 == nullptr ? std::string("?") : std::string(utf8, static_cast<std::size_t>(length));
      return type_error("parse() got an unexpected keyword argument '" + shown + "'");
    }
    if (slots[matched] != nullptr) {
      return type_error("parse() got multiple values for argument '" + std::string(kParameters[matched]) + "'");
    }
    slots[matched] = args[nargs + k];
  }

  if (slots[0] == nullptr && slots[1] == nullptr) {
    return type_error("parse() missing 2 required positional arguments: 'body' and 'build_json'");
  }
  for (std::size_t p = 0; p < kParameters.size(); ++p) {
    if (slots[p] == nullptr) {
      return type_error("parse() missing 1 required positional argument: '" + std::string(kParameters[p]) + "'");
    }
  }
  return BoundArguments{slots[0], slots[1]};
}

}  // namespace quillform
