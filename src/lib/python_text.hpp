#pragma once
// The str of a decoded text (well-formed UTF-8, any length, U+0000 allowed).
// A null from the interpreter is an internal failure.

#include <string_view>

#include "lib/owned_ref.hpp"

namespace quillform {

OwnedRef text_to_python(std::string_view text);

}  // namespace quillform
