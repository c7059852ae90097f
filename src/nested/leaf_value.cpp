#include "nested/leaf_value.hpp"

#include "nested/white_space.hpp"

namespace quillform {
namespace {

// A String of `bytes`, part of `text`. The whole of a text decoded into a
// lent room keeps its mark, so that both results share that text's str.
FormValue text_leaf(const Text& text, std::string_view bytes) {
  if (text.is_lent() && bytes.size() == text.bytes().size()) return FormValue::lent_text(bytes);
  return FormValue::text(bytes);
}

}  // namespace

FormValue leaf_value(const ValueList& values, MemoryResource* memory) {
  if (values.size() == 1) return text_leaf(values.front(), trim_white_space(values.front().bytes()));
  FormValue::Array items(memory);
  items.reserve(values.size());
  for (const auto& value : values) items.push_back(text_leaf(value, value.bytes()));
  return FormValue(std::move(items));
}

}  // namespace quillform
