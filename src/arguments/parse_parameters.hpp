#pragma once
// The parameters of parse: two, "body" and "build_json", both positional or
// keyword and both required; no positional-only or keyword-only parameters,
// no further positional or keyword arguments, no owning class.

#include <array>
#include <cstddef>
#include <string_view>

namespace quillform {

struct ParameterList {
  // The name that messages show, followed by "()".
  std::string_view function_name;
  // In positional order; every one may also be given by keyword, and every
  // one is required.
  std::array<std::string_view, 2> names;
};

inline constexpr ParameterList parse_parameters = {"parse", {"body", "build_json"}};

}  // namespace quillform
