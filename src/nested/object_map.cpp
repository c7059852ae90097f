#include "nested/object_map.hpp"

#include <limits>
#include <new>
#include <utility>

#include "decode/byte_scan.hpp"
#include "nested/form_value.hpp"

namespace quillform {

ObjectMap::ObjectMap(MemoryResource* memory) : entries_(memory) {}

ObjectMap::ObjectMap(MemoryResource* memory, std::size_t entries) : entries_(memory) {
  entries_.reserve(entries);
  if (entries > kLargestUnindexed) index_existing_keys(entries);
}

ObjectMap::ObjectMap(ObjectMap&& other) noexcept
    : entries_(std::move(other.entries_)), index_(std::exchange(other.index_, nullptr)) {}

ObjectMap& ObjectMap::operator=(ObjectMap&& other) noexcept {
  if (this != &other) {
    free_index();
    entries_ = std::move(other.entries_);
    index_ = std::exchange(other.index_, nullptr);
  }
  return *this;
}

ObjectMap::~ObjectMap() { free_index(); }

void ObjectMap::free_index() noexcept {
  if (index_ == nullptr) return;
  index_->~HashIndex();
  memory()->deallocate(index_, sizeof(HashIndex), alignof(HashIndex));
  index_ = nullptr;
}

// Makes the hash index, with room for `room` keys, and records the keys
// stored so far.
void ObjectMap::index_existing_keys(std::size_t room) {
  void* block = memory()->allocate(sizeof(HashIndex), alignof(HashIndex));
  try {
    index_ = new (block) HashIndex(memory(), room);
  } catch (...) {
    memory()->deallocate(block, sizeof(HashIndex), alignof(HashIndex));
    throw;
  }
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    index_->insert_absent(entries_[position].key, static_cast<std::uint32_t>(position));
  }
}

inline ObjectMap::Slot ObjectMap::find_by_comparison(std::string_view key) const {
  const std::size_t size = entries_.size();
  for (std::size_t position = 0; position < size; ++position) {
    if (scan::same_bytes(entries_[position].key, key)) return {position, false};
  }
  return {size, true};
}

std::span<ObjectEntry> ObjectMap::entries() { return entries_; }
std::span<const ObjectEntry> ObjectMap::entries() const { return entries_; }

void ObjectMap::grow() {
  if (entries_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  const std::size_t size = entries_.size();
  entries_.reserve(size == 0 ? kFirstRoom : size < kSecondRoom ? kSecondRoom : size * 2);
}

inline void ObjectMap::make_room() {
  if (entries_.size() == entries_.capacity()) grow();
}

ObjectMap::Slot ObjectMap::find_or_append(std::string_view key) {
  if (index_ == nullptr && entries_.size() < kLargestUnindexed) {
    const Slot slot = find_by_comparison(key);
    if (slot.inserted) make_room();
    return slot;
  }
  // Make room first, so that once the index has recorded a new key the
  // append that matches it does not have to grow the entries.
  make_room();
  // A map that outgrows comparison (or grew by appends alone) is indexed
  // before looking, so that no lookup of a large map is linear.
  if (index_ == nullptr) index_existing_keys(entries_.size() + 1);
  const auto key_at = [this](std::uint32_t position) -> std::string_view {
    return entries_[position].key;
  };
  const auto next_position = static_cast<std::uint32_t>(entries_.size());
  const HashIndex::Lookup found = index_->find_or_insert(key, next_position, key_at);
  return {found.position, found.inserted};
}

void ObjectMap::reserve(std::size_t entries) { entries_.reserve(entries); }

void ObjectMap::append_new_growing(std::string_view key, FormValue&& value) {
  make_room();
  if (index_ != nullptr) index_->insert_absent(key, static_cast<std::uint32_t>(entries_.size()));
  entries_.push_back(ObjectEntry{key, std::move(value)});
}

std::optional<FormValue> ObjectMap::insert(std::string_view key, FormValue&& value) {
  const Slot slot = find_or_append(key);
  if (!slot.inserted) return std::exchange(entries_[slot.position].value, std::move(value));
  entries_.push_back(ObjectEntry{key, std::move(value)});
  return std::nullopt;
}

void ObjectMap::store(std::string_view key, FormValue&& value) {
  if (index_ == nullptr && entries_.size() < kLargestUnindexed) {
    // A small map, inline: the old value, if any, is released by the
    // assignment, and nothing is handed back.
    for (ObjectEntry& entry : entries_) {
      if (scan::same_bytes(entry.key, key)) {
        entry.value = std::move(value);
        return;
      }
    }
    make_room();
    entries_.push_back(ObjectEntry{key, std::move(value)});
    return;
  }
  static_cast<void>(insert(key, std::move(value)));
}

FormValue& ObjectMap::value_or_null(std::string_view key) {
  const Slot slot = find_or_append(key);
  if (slot.inserted) entries_.push_back(ObjectEntry{key, FormValue()});
  return entries_[slot.position].value;
}

}  // namespace quillform
