/*
 * Turns one key's values into a tree node that borrows their bytes, so `memory` is drawn on only
 * for the Array of several values.
 */
#include "nested/leaf_value.hpp"

#include "nested/white_space.hpp"

namespace quillform {

FormValue leaf_value(const ValueList& values, MemoryResource* memory) {
  // Trimming keeps ASCII text ASCII.
  if (values.size() == 1) return FormValue::text(trim_white_space(values.front().bytes()), values.front().is_ascii());
  FormValue::Array items(memory);
  // With the room reserved, the appends below never regrow the sequence.
  items.reserve(values.size());
  for (const auto& value : values) items.push_back(FormValue::text(value.bytes(), value.is_ascii()));
  return FormValue(std::move(items));
}

}  // namespace quillform
