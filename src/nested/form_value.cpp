#include "nested/form_value.hpp"

#include <exception>
#include <new>

#include "memory/internal_failure.hpp"

namespace quillform {
namespace {

template <class Payload>
void* block_holding(Payload&& payload, MemoryResource* memory) {
  void* block = memory->allocate(sizeof(Payload), alignof(Payload));
  return new (block) Payload(std::move(payload));
}

template <class Payload>
void free_payload(void* block) noexcept {
  auto* payload = static_cast<Payload*>(block);
  MemoryResource* memory = payload->get_allocator().resource();
  payload->~Payload();
  memory->deallocate(block, sizeof(Payload), alignof(Payload));
}

}  // namespace

FormValue::FormValue(Array&& elements)
    : block_(block_holding(std::move(elements), elements.get_allocator().resource())),
      word_(static_cast<std::uint64_t>(Kind::Array)) {}

FormValue::FormValue(ObjectMap&& members)
    : block_(block_holding(std::move(members), members.memory())), word_(static_cast<std::uint64_t>(Kind::Object)) {}

FormValue FormValue::object_with_room(MemoryResource* memory, std::size_t members) {
  void* block = memory->allocate(sizeof(ObjectMap), alignof(ObjectMap));
  try {
    if (members == 0) {
      new (block) ObjectMap(memory);
    } else {
      new (block) ObjectMap(memory, members);
    }
  } catch (...) {
    memory->deallocate(block, sizeof(ObjectMap), alignof(ObjectMap));
    throw;
  }
  return FormValue(block, static_cast<std::uint64_t>(Kind::Object));
}

void FormValue::wrong_kind() { throw InternalFailure("a nested value is not of the kind asked for"); }

MemoryResource* FormValue::payload_memory() const noexcept {
  return is_array() ? static_cast<const Array*>(block_)->get_allocator().resource()
                    : static_cast<const ObjectMap*>(block_)->memory();
}

void FormValue::release() noexcept {
  // A call that is abandoned (interrupted, refused, out of memory) unwinds
  // through its tree. When the tree's memory takes every block back at its
  // end anyway, the subtree is dropped here whole: visiting millions of
  // nodes to free them one by one took as long as a good part of building
  // them.
  if (std::uncaught_exceptions() > 0 && payload_memory()->frees_everything_at_end()) {
    block_ = nullptr;
    word_ = kNullWord;
    return;
  }
  // Children that are leaves own nothing: they go with the block. Most
  // containers of a form hold leaves only (a table's rows, a key's values).
  if (has_container_child()) release_descendants();
  free_block();
}

void FormValue::free_block() noexcept {
  switch (kind()) {
    case Kind::Array:
      free_payload<Array>(block_);
      break;
    case Kind::Object: {
      auto* members = static_cast<ObjectMap*>(block_);
      MemoryResource* memory = members->memory();
      members->~ObjectMap();
      memory->deallocate(block_, sizeof(ObjectMap), alignof(ObjectMap));
      break;
    }
    case Kind::Null:
    case Kind::String:
      break;
  }
  block_ = nullptr;
  word_ = kNullWord;
}

bool FormValue::has_descendants() const noexcept {
  switch (kind()) {
    case Kind::Array:
      return !static_cast<const Array*>(block_)->empty();
    case Kind::Object:
      return !static_cast<const ObjectMap*>(block_)->empty();
    default:
      return false;
  }
}

bool FormValue::has_container_child() const noexcept {
  if (is_array()) {
    for (const FormValue& element : *static_cast<const Array*>(block_)) {
      if (element.is_container()) return true;
    }
    return false;
  }
  for (const ObjectEntry& entry : static_cast<const ObjectMap*>(block_)->entries_) {
    if (entry.value.is_container()) return true;
  }
  return false;
}

// The children of an Array or Object, seen alike as a sequence of value
// slots: the elements, or the values of the entries.
std::size_t FormValue::child_count(const FormValue& node) noexcept {
  return node.is_array() ? static_cast<const Array*>(node.block_)->size()
                         : static_cast<const ObjectMap*>(node.block_)->size();
}

FormValue& FormValue::child(FormValue& node, std::size_t at) noexcept {
  return node.is_array() ? (*static_cast<Array*>(node.block_))[at]
                         : static_cast<ObjectMap*>(node.block_)->entries_[at].value;
}

void FormValue::drop_last_child(FormValue& node) noexcept {
  // Only for releasing: the object's hash index is not told, and is never
  // consulted again.
  if (node.is_array()) {
    static_cast<Array*>(node.block_)->pop_back();
  } else {
    static_cast<ObjectMap*>(node.block_)->entries_.pop_back();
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
  swap(top);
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
  // `top`, an empty container now, frees its block as it goes.
}

}  // namespace quillform
