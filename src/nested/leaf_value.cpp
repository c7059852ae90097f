#include "nested/leaf_value.hpp"

#include "nested/white_space.hpp"

namespace quillform {

FormValue leaf_value(const ValueList& values, std::pmr::memory_resource* memory) {
  if (values.size() == 1) return FormValue::text(trim_white_space(values.front().bytes()), memory);
  FormValue::Array items(memory);
  items.reserve(values.size());
  for (const Text& value : values) items.push_back(FormValue::text(value.bytes(), memory));
  return FormValue(std::move(items));
}

}  // namespace quillform
