/*
 * Fills one slot per parameter name, from the positional arguments and then the keywords, and
 * returns the slots as named fields. A null slot means not yet given, which is how both duplicates
 * and missing parameters are found. Each refusal goes through one helper that puts the function's
 * name in front of the problem.
 */
#include "arguments/bind_arguments.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments/message_text.hpp"

namespace quillform {
namespace {

// A slot and the name at the same index belong together, so the parameter list in use has to match
// this count.
constexpr std::size_t kSlotCount = parse_parameters.names.size();
using Slots = std::array<PyObject*, kSlotCount>;

PythonError binding_error(const ParameterList& parameters, std::string_view problem) {
  std::string message(parameters.function_name);
  message += "() ";
  message += problem;
  return PythonError::with_message(PyExc_TypeError, message);
}

// Appended into one string: a literal + std::string prepends to a temporary,
// which g++ 12 at -O3 takes for a copy that may overlap itself (-Wrestrict).
std::string quoted(std::string_view name) {
  std::string text;
  text.reserve(name.size() + 2);
  text += '\'';
  text += name;
  text += '\'';
  return text;
}

// The parameter that a keyword names, compared byte for byte as UTF-8. A name
// that cannot be encoded (it holds a lone surrogate) names none.
std::optional<std::size_t> parameter_named(const ParameterList& parameters, PyObject* keyword) {
  Py_ssize_t length = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(keyword, &length);
  if (utf8 == nullptr) {
    // The empty result already reports the failed lookup, and the encoding exception must not stay
    // set beside the error the caller makes.
    PyErr_Clear();
    return std::nullopt;
  }
  const std::string_view name(utf8, static_cast<std::size_t>(length));
  for (std::size_t index = 0; index < parameters.names.size(); ++index) {
    if (name == parameters.names[index]) return index;
  }
  return std::nullopt;
}

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'", as the interpreter lists names.
std::string listed(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t index = 0; index < names.size(); ++index) {
    // The last name is joined with " and ", earlier ones with a comma; the first gets no
    // separator.
    if (index > 0) text += index + 1 == names.size() ? " and " : ", ";
    text += quoted(names[index]);
  }
  return text;
}

}  // namespace

Result<BoundArguments> bind_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                      const ParameterList& parameters) {
  const auto parameter_count = static_cast<Py_ssize_t>(parameters.names.size());
  // This check comes before the copy below, which would otherwise write past the end of the slots.
  if (nargs > parameter_count) {
    return binding_error(parameters, "takes " + std::to_string(parameter_count) +
                                         " positional arguments but " + std::to_string(nargs) +
                                         " were given");
  }
  Slots slots{};
  for (Py_ssize_t index = 0; index < nargs; ++index) {
    slots[static_cast<std::size_t>(index)] = args[index];
  }

  // A null kwnames means that the call has no keywords.
  const Py_ssize_t keyword_count = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t index = 0; index < keyword_count; ++index) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, index);
    const std::optional<std::size_t> parameter = parameter_named(parameters, keyword);
    if (!parameter) {
      return binding_error(parameters,
                           "got an unexpected keyword argument " + quoted(text_of_str(keyword)));
    }
    // The slot may have been filled by position or by an earlier keyword; either way the second
    // value is refused, not stored.
    if (slots[*parameter] != nullptr) {
      return binding_error(parameters, "got multiple values for argument " +
                                           quoted(parameters.names[*parameter]));
    }
    // Keyword values follow the positional ones in args: with nargs 1, the first keyword's value
    // is args[1].
    slots[*parameter] = args[nargs + index];
  }

  // All empty slots are gathered before the error is made, so one message names every missing
  // parameter.
  std::vector<std::string_view> missing;
  for (std::size_t index = 0; index < slots.size(); ++index) {
    if (slots[index] == nullptr) missing.push_back(parameters.names[index]);
  }
  if (missing.size() == 1) {
    return binding_error(parameters, "missing 1 required positional argument: " + listed(missing));
  }
  if (!missing.empty()) {
    return binding_error(parameters, "missing " + std::to_string(missing.size()) +
                                         " required positional arguments: " + listed(missing));
  }
  // The order is fixed here: slot 0 is body and slot 1 is build_json. The references stay
  // borrowed, so no count changes.
  return BoundArguments{slots[0], slots[1]};
}

}  // namespace quillform
