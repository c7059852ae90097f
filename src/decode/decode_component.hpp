#pragma once
// Decoding of one key or value of a form body: '+' to space, then
// percent-decoding, then UTF-8 with replacement. Copies are made only where a
// step changes something, so a plain component comes back as a view of its
// own bytes.

#include <memory_resource>
#include <string_view>

#include "decode/text.hpp"

namespace quillform {

Text decode_component(std::string_view raw, std::pmr::memory_resource* memory);

}  // namespace quillform
