#pragma once
// Decoding of one key or value of a form body: '+' to space, then
// percent-decoding, then UTF-8 with replacement. Bytes are written only where a
// step changes something, so a plain component comes back as a view of its
// own bytes.

#include <string_view>

#include "decode/text.hpp"
#include "decode/text_store.hpp"

namespace quillform {

// The decoded bytes, when decoding changes any, are written to `store`.
Text decode_component(std::string_view raw, TextStore& store);

}  // namespace quillform
