#pragma once
// The str of a decoded text (well-formed UTF-8, any length, U+0000 allowed).
// A null from the interpreter is an internal failure.

#include <string_view>

#include "decode/text.hpp"
#include "lib/owned_ref.hpp"

namespace quillform {

OwnedRef text_to_python(std::string_view text);
// The same str, sparing a text the decoder already knows to be ASCII the
// look at its bytes.
OwnedRef text_to_python(const Text& text);

}  // namespace quillform
