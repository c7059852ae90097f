#include "nested/object_map.hpp"

#include <limits>
#include <new>

#include "nested/form_value.hpp"

namespace quillform {

ObjectMap::ObjectMap(std::pmr::memory_resource* memory) : entries_(memory), index_(memory) {}

ObjectMap::ObjectMap(std::pmr::memory_resource* memory, std::size_t entries)
    : entries_(memory), index_(memory, entries) {
  entries_.reserve(entries);
}

ObjectMap::ObjectMap(ObjectMap&&) noexcept = default;
ObjectMap& ObjectMap::operator=(ObjectMap&&) noexcept = default;
ObjectMap::~ObjectMap() = default;

std::span<ObjectEntry> ObjectMap::entries() { return entries_; }
std::span<const ObjectEntry> ObjectMap::entries() const { return entries_; }

ObjectMap::Slot ObjectMap::find_or_append(std::string_view key) {
  // Make room first, so that once the index has recorded a new key the
  // append that matches it does not have to grow the entries.
  if (entries_.size() == entries_.capacity()) {
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    entries_.reserve(entries_.empty() ? 1 : entries_.size() * 2);
  }
  const auto key_at = [this](std::uint32_t position) -> std::string_view {
    return entries_[position].key;
  };
  const auto next_position = static_cast<std::uint32_t>(entries_.size());
  const HashIndex::Lookup found = index_.find_or_insert(key, next_position, key_at);
  return {found.position, found.inserted};
}

std::optional<FormValue> ObjectMap::insert(std::string_view key, FormValue&& value) {
  const Slot slot = find_or_append(key);
  if (slot.inserted) {
    entries_.push_back(ObjectEntry{String(key, memory()), std::move(value)});
    return std::nullopt;
  }
  return std::exchange(entries_[slot.position].value, std::move(value));
}

std::optional<FormValue> ObjectMap::insert(String&& key, FormValue&& value) {
  const Slot slot = find_or_append(key);
  if (slot.inserted) {
    entries_.push_back(ObjectEntry{std::move(key), std::move(value)});
    return std::nullopt;
  }
  // The entry keeps the key text it was first stored with.
  return std::exchange(entries_[slot.position].value, std::move(value));
}

FormValue& ObjectMap::value_or_null(std::string_view key) {
  const Slot slot = find_or_append(key);
  if (slot.inserted) entries_.push_back(ObjectEntry{String(key, memory()), FormValue()});
  return entries_[slot.position].value;
}

void ObjectMap::release_index() { index_.release(); }

std::pmr::vector<ObjectEntry> ObjectMap::take_entries() && {
  index_.release();
  return std::move(entries_);
}

}  // namespace quillform
