#include "nested/form_value.hpp"

namespace quillform {

bool FormValue::has_descendants() const noexcept {
  switch (kind()) {
    case Kind::Array:
      return !as_array().empty();
    case Kind::Object:
      return !as_object().empty();
    default:
      return false;
  }
}

namespace {

using Pending = std::pmr::vector<FormValue>;

void defer(FormValue& child, Pending& pending) noexcept {
  try {
    pending.push_back(std::move(child));
  } catch (...) {
    // No memory for the work list: the child stays where it is and releases
    // its own descendants when its parent's storage is freed. That costs a
    // stack frame per failed deferral, in this rare case only.
  }
}

}  // namespace

void FormValue::release_descendants() noexcept {
  // The work list holds nodes whose children still have to be looked at.
  // Children without descendants are released with their parent's storage,
  // so only containers that lead further ever enter the list.
  std::pmr::memory_resource* memory =
      is_array() ? as_array().get_allocator().resource() : as_object().memory();
  Pending pending(memory);
  const auto defer_children = [&pending](FormValue& node) {
    if (node.is_array()) {
      for (FormValue& child : node.as_array()) {
        if (child.has_descendants()) defer(child, pending);
      }
    } else if (node.is_object()) {
      for (ObjectEntry& entry : node.as_object().entries()) {
        if (entry.value.has_descendants()) defer(entry.value, pending);
      }
    }
  };
  defer_children(*this);
  while (!pending.empty()) {
    FormValue node(std::move(pending.back()));
    pending.pop_back();
    defer_children(node);
    // `node` now holds only leaves and moved-from Nulls; it is released here
    // without going deeper.
  }
}

}  // namespace quillform
