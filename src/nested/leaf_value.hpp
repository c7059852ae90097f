#pragma once
// The value one key contributes to the nested tree.

#include "grouped/grouped_map.hpp"
#include "memory/memory_resource.hpp"
#include "nested/form_value.hpp"

namespace quillform {

// A single value gives a String, trimmed of White_Space at both ends; two or
// more give an Array of Strings, each exactly as decoded. `values` is never
// empty. The Strings view the texts of `values`, which must outlive the leaf.
FormValue leaf_value(const ValueList& values, MemoryResource* memory);

}  // namespace quillform
