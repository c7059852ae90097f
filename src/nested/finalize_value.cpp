#include "nested/finalize_value.hpp"

#include <vector>

namespace quillform {
namespace {

using PendingObjects = ResourceVector<FormValue*>;

bool is_empty_string(const FormValue& value) { return value.is_string() && value.as_string().empty(); }

// The rules for everything but an Object, whose members wait on the work
// list instead.
void finalize_in_place(FormValue& value, PendingObjects& pending) {
  if (is_empty_string(value)) {
    value = FormValue();
  } else if (value.is_array()) {
    for (FormValue& element : value.as_array()) {
      if (is_empty_string(element)) element = FormValue();
    }
  } else if (value.is_object()) {
    pending.push_back(&value);
  }
}

// Finalizes the members of the Object `node` in place, in map order: the
// map keeps its keys, their order and its storage, and only values change.
// Object values are put on the work list; the map is not changed again, so
// pointers into it stay valid until the work list is done.
void finalize_members(FormValue& node, PendingObjects& pending) {
  for (ObjectEntry& entry : node.as_object().entries()) finalize_in_place(entry.value, pending);
}

}  // namespace

FormValue finalize_value(FormValue value) {
  if (!value.is_object()) {
    PendingObjects none(null_memory_resource());
    finalize_in_place(value, none);
    return value;
  }
  PendingObjects pending(value.as_object().memory());
  pending.push_back(&value);
  while (!pending.empty()) {
    FormValue* node = pending.back();
    pending.pop_back();
    finalize_members(*node, pending);
  }
  return value;
}

}  // namespace quillform
