#include "nested/finalize_value.hpp"

#include <vector>

namespace quillform {
namespace {

using PendingObjects = ResourceVector<FormValue*>;

// What visiting one member or element costs, as work.
constexpr std::size_t kVisitWork = 16;

bool is_empty_string(const FormValue& value) { return value.is_string() && value.as_string().empty(); }

// The rules for everything but an Object, whose members wait on the work
// list instead. Returns the number of elements visited.
std::size_t finalize_in_place(FormValue& value, PendingObjects& pending) {
  if (is_empty_string(value)) {
    value = FormValue();
  } else if (value.is_array()) {
    FormValue::Array& elements = value.as_array();
    for (FormValue& element : elements) {
      if (is_empty_string(element)) element = FormValue();
    }
    return elements.size();
  } else if (value.is_object()) {
    pending.push_back(&value);
  }
  return 0;
}

// Finalizes the members of the Object `node` in place, in map order: the
// map keeps its keys, their order and its storage, and only values change.
// Object values are put on the work list; the map is not changed again, so
// pointers into it stay valid until the work list is done. Returns the
// number of members and elements visited.
std::size_t finalize_members(FormValue& node, PendingObjects& pending) {
  std::size_t visited = 0;
  for (ObjectEntry& entry : node.as_object().entries()) visited += 1 + finalize_in_place(entry.value, pending);
  return visited;
}

}  // namespace

FormValue finalize_value(FormValue value, Interruptions& interruptions) {
  if (!value.is_object()) {
    PendingObjects none(null_memory_resource());
    static_cast<void>(finalize_in_place(value, none));
    return value;
  }
  PendingObjects pending(value.as_object().memory());
  pending.push_back(&value);
  while (!pending.empty()) {
    FormValue* node = pending.back();
    pending.pop_back();
    interruptions.count(finalize_members(*node, pending) * kVisitWork);
  }
  return value;
}

}  // namespace quillform
