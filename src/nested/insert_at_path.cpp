#include "nested/insert_at_path.hpp"

#include <algorithm>
#include <cstddef>

#include "decode/byte_scan.hpp"
#include "platform/compiler.hpp"

namespace quillform {
namespace {

// Makes `node` an Array padded to index n + 1 and returns element n.
QUILLFORM_ALWAYS_INLINE FormValue& enter_index(FormValue& node, std::uint64_t n, PaddingBudget& budget,
                                                    MemoryResource* memory) {
  const std::size_t size = node.is_array() ? node.as_array().size() : 0;
  // Elements below n that do not exist yet are gaps; n itself is the target.
  if (n > size) budget.spend(n - size, n);
  if (!node.is_array()) node = FormValue::empty_array(memory);
  FormValue::Array& array = node.as_array();
  if (n >= array.size()) array.resize(static_cast<std::size_t>(n) + 1);
  return array[static_cast<std::size_t>(n)];
}

// A new Object gets room for as many members as the Object before it among
// its siblings, up to this many, or for one when there is none. Most objects
// of a tree are links of a chain (a[b][c]) with one member each, but the rows
// of a table (rows[0][name], rows[0][email], ..., rows[1][name]) are alike,
// and sizing each row like the one before spares it the regrowing.
constexpr std::size_t kLargestRoomLikeSibling = 16;

QUILLFORM_ALWAYS_INLINE std::size_t room_like(const FormValue& sibling) {
  return sibling.is_object() ? std::clamp<std::size_t>(sibling.as_object().size(), 1, kLargestRoomLikeSibling) : 1;
}

// Makes `node` an Object and returns it: a new one with room for `room`
// members.
QUILLFORM_ALWAYS_INLINE ObjectMap& enter_object(FormValue& node, std::size_t room, MemoryResource* memory) {
  if (!node.is_object()) node = FormValue::object_with_room(memory, room > 1 ? room : 0);
  return node.as_object();
}

// Takes step `at` of `path` from `current`: stores `leaf` and returns null
// when the step is the last, and returns the node entered otherwise. `room`
// is the room that `current` gets if it has to become a new Object; it is set
// to that of the node entered. It and the helpers above are inlined into both
// walks: a call costs about as much as the step itself.
QUILLFORM_ALWAYS_INLINE FormValue* take_step(FormValue& current, std::size_t& room, const KeyPath& path,
                                                   std::size_t at, FormValue& leaf, PaddingBudget& budget,
                                                   MemoryResource* memory) {
  const PathStep& step = path[at];
  const bool last = at + 1 == path.size();
  if (step.is_index()) {
    const std::uint64_t n = step.index_value();
    FormValue& element = enter_index(current, n, budget, memory);
    if (!last) {
      room = n > 0 ? room_like(current.as_array()[static_cast<std::size_t>(n) - 1]) : 1;
      return &element;
    }
    element = std::move(leaf);
    return nullptr;
  }
  ObjectMap& members = enter_object(current, room, memory);
  if (!last) {
    // A member not there yet is appended after the last one.
    room = members.empty() ? 1 : room_like(members.entries().back().value);
    return &members.value_or_null(step.key_text());
  }
  members.store(step.key_text(), std::move(leaf));
  return nullptr;
}

bool same_step(const PathStep& a, const PathStep& b) {
  if (a.is_index() != b.is_index()) return false;
  if (a.is_index()) return a.index_value() == b.index_value();
  return scan::same_bytes(a.key_text(), b.key_text());
}

}  // namespace

void insert_at_path(FormValue& node, const KeyPath& path, FormValue&& leaf, PaddingBudget& budget,
                    MemoryResource* memory) {
  FormValue* current = &node;
  std::size_t room = 1;
  for (std::size_t at = 0; current != nullptr; ++at) current = take_step(*current, room, path, at, leaf, budget, memory);
}

void PathInserter::insert(const KeyPath& path, FormValue&& leaf, PaddingBudget& budget) {
  // The steps before the last that both paths share lead to nodes already
  // reached; the trail keeps those and forgets the rest.
  const std::size_t limit = std::min(path.size() - 1, trail_.size());
  std::size_t shared = 0;
  while (shared < limit && same_step(path[shared], trail_[shared].step)) ++shared;
  trail_.erase(trail_.begin() + static_cast<std::ptrdiff_t>(shared), trail_.end());
  FormValue* current = shared == 0 ? &root_ : trail_.back().node;
  // A node resumed from already has its kind as a rule; should it be
  // replaced, a new Object there starts with room for one.
  std::size_t room = 1;
  for (std::size_t at = shared;; ++at) {
    FormValue* next = take_step(*current, room, path, at, leaf, budget, memory_);
    if (next == nullptr) return;
    trail_.push_back(Passed{path[at], next});
    current = next;
  }
}

void PathInserter::store_at_next_index(std::uint64_t index, std::string_view member, FormValue&& leaf,
                                       PaddingBudget& budget) {
  // The trail holds a node per step but the last: the Index step led to
  // its last node, from the one before it.
  FormValue& array = *trail_[trail_.size() - 2].node;
  FormValue& element = enter_index(array, index, budget, memory_);
  const std::size_t room = index > 0 ? room_like(array.as_array()[static_cast<std::size_t>(index) - 1]) : 1;
  enter_object(element, room, memory_).store(member, std::move(leaf));
  trail_.back() = Passed{PathStep::index(index), &element};
}

}  // namespace quillform
