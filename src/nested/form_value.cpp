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

// The children of an Array or Object, seen alike as a sequence of value
// slots: the elements, or the values of the entries.
std::size_t FormValue::child_count(const FormValue& node) noexcept {
  return node.is_array() ? node.as_array().size() : node.as_object().size();
}

FormValue& FormValue::child(FormValue& node, std::size_t at) noexcept {
  return node.is_array() ? node.as_array()[at] : node.as_object().entries_[at].value;
}

void FormValue::drop_last_child(FormValue& node) noexcept {
  // Only for releasing: the object's hash index is not told, and is never
  // consulted again.
  if (node.is_array()) {
    node.as_array().pop_back();
  } else {
    node.as_object().entries_.pop_back();
  }
}

void FormValue::release_descendants() noexcept {
  // Releasing by rotation, which needs neither a stack frame per level nor
  // any memory. `top` is the node being taken apart, always from its last
  // child:
  // - a last child without children of its own is dropped;
  // - a last child with one child is replaced by that child;
  // - otherwise that child becomes the top, and the old top (without it)
  //   takes the place of the child's first child, which moves into the slot
  //   the child left.
  // The old top thus waits in the slot that its new parent empties last, so
  // the rotations do not undo each other and the work stays linear in the
  // size of the subtree (below two steps per node on chains, combs, full and
  // random trees alike).
  FormValue top;
  std::swap(top.payload_, payload_);
  while (child_count(top) > 0) {
    FormValue& last = child(top, child_count(top) - 1);
    if (!last.has_descendants()) {
      drop_last_child(top);
    } else if (child_count(last) == 1) {
      FormValue only(std::move(child(last, 0)));
      drop_last_child(last);   // `last` is an empty container now,
      last = std::move(only);  // released here without going deeper
    } else {
      FormValue next(std::move(last));
      last = std::move(child(next, 0));
      child(next, 0) = std::move(top);
      top = std::move(next);
    }
  }
}

}  // namespace quillform
