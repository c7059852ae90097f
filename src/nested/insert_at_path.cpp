#include "nested/insert_at_path.hpp"

#include <cstddef>

namespace quillform {
namespace {

// Makes `node` an Array padded to index n + 1 and returns element n.
FormValue& enter_index(FormValue& node, std::uint64_t n, PaddingBudget& budget,
                       std::pmr::memory_resource* memory) {
  const std::size_t size = node.is_array() ? node.as_array().size() : 0;
  // Elements below n that do not exist yet are gaps; n itself is the target.
  if (n > size) budget.spend(n - size, n);
  if (!node.is_array()) node = FormValue::empty_array(memory);
  FormValue::Array& array = node.as_array();
  if (n >= array.size()) array.resize(static_cast<std::size_t>(n) + 1);
  return array[static_cast<std::size_t>(n)];
}

// Makes `node` an Object and returns it.
ObjectMap& enter_object(FormValue& node, std::pmr::memory_resource* memory) {
  if (!node.is_object()) node = FormValue::empty_object(memory);
  return node.as_object();
}

}  // namespace

void insert_at_path(FormValue& node, const KeyPath& path, FormValue&& leaf, PaddingBudget& budget,
                    std::pmr::memory_resource* memory) {
  FormValue* current = &node;
  const std::size_t last = path.size() - 1;
  for (std::size_t at = 0;; ++at) {
    const PathStep& step = path[at];
    if (step.is_index()) {
      FormValue& element = enter_index(*current, step.index_value(), budget, memory);
      if (at == last) {
        element = std::move(leaf);
        return;
      }
      current = &element;
    } else {
      ObjectMap& members = enter_object(*current, memory);
      if (at == last) {
        // The value handed back, if any, is released here.
        members.insert(step.key_text(), std::move(leaf));
        return;
      }
      current = &members.value_or_null(step.key_text());
    }
  }
}

}  // namespace quillform
