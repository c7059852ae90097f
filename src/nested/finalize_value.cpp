#include "nested/finalize_value.hpp"

#include <vector>

namespace quillform {
namespace {

using PendingObjects = std::pmr::vector<FormValue*>;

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

// Gives the Object `node` a new map with room for exactly its entries and
// moves the entries over in order, finalizing each value; Object values are
// put on the work list. The new map is not changed again, so pointers into
// it stay valid until the work list is done.
void rebuild_object(FormValue& node, PendingObjects& pending) {
  ObjectMap& old_map = node.as_object();
  old_map.release_index();
  ObjectMap new_map(old_map.memory(), old_map.size());
  std::pmr::vector<ObjectEntry> entries = std::move(old_map).take_entries();
  for (ObjectEntry& entry : entries) {
    // Sized up front, so these inserts never allocate; keys are unique, so
    // every insert appends.
    static_cast<void>(new_map.insert(std::move(entry.key), std::move(entry.value)));
  }
  node = FormValue(std::move(new_map));
  for (ObjectEntry& entry : node.as_object().entries()) finalize_in_place(entry.value, pending);
  // The old entry storage, moved-from keys and Nulls only, is released here.
}

}  // namespace

FormValue finalize_value(FormValue value) {
  if (!value.is_object()) {
    PendingObjects none(std::pmr::null_memory_resource());
    finalize_in_place(value, none);
    return value;
  }
  PendingObjects pending(value.as_object().memory());
  pending.push_back(&value);
  while (!pending.empty()) {
    FormValue* node = pending.back();
    pending.pop_back();
    rebuild_object(*node, pending);
  }
  return value;
}

}  // namespace quillform
