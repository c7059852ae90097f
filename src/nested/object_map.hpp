#pragma once
// The members of an object in the nested tree: an insertion-ordered map from
// key text to value. The map views its keys, which must outlive it (in the
// tree of a body they lie in the grouped map's keys, as the String values lie
// in its values). Keys are unique and compared as bytes; entries keep the
// position at which their key was first inserted and are never removed. The
// entries live in one contiguous sequence. A small map finds a key by
// comparing it with each stored key; a map that grows past a few entries
// gets a keyed hash index, whose key it draws afresh, so that no choice of
// keys makes filling a large map quadratic.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "grouped/hash_index.hpp"
#include "memory/memory_resource.hpp"

namespace quillform {

class FormValue;
struct ObjectEntry;  // defined with FormValue, its value type

class ObjectMap {
 public:
  // Empty: nothing is allocated until the first insertion.
  explicit ObjectMap(MemoryResource* memory);
  // Empty, with room for `entries` insertions without growing (the hash
  // index too, when that many need one).
  ObjectMap(MemoryResource* memory, std::size_t entries);

  ObjectMap(ObjectMap&&) noexcept;
  ObjectMap& operator=(ObjectMap&&) noexcept;
  ~ObjectMap();

  // Defined with ObjectEntry, which they need complete.
  std::size_t size() const;
  bool empty() const;
  MemoryResource* memory() const { return entries_.get_allocator().resource(); }

  // Stores `value` under `key`. A present key keeps its entry, position and
  // stored view, and the value it held is handed back; a new key is
  // appended.
  std::optional<FormValue> insert(std::string_view key, FormValue&& value);
  // The same, releasing the value that was replaced, if any.
  void store(std::string_view key, FormValue&& value);

  // Makes room for `entries` members in all, so that appends up to that
  // count do not move the entries.
  void reserve(std::size_t entries);

  // Appends the member (`key`, `value`) without looking for `key`, which the
  // caller knows to be absent. A map filled this way is indexed when it is
  // first looked up. Defined with ObjectEntry: inline where the map has
  // room and no index, as the rows of a table have.
  void append_new(std::string_view key, FormValue&& value);

  // The value stored under `key`; a missing key is appended first, with a
  // Null value.
  FormValue& value_or_null(std::string_view key);

  // Every entry, in insertion order.
  std::span<ObjectEntry> entries();
  std::span<const ObjectEntry> entries() const;

 private:
  // A failed allocation inside these leaves the map fit only for release:
  // the whole call is abandoned then.
  struct Slot {
    std::size_t position;
    bool inserted;
  };
  Slot find_or_append(std::string_view key);
  void append_new_growing(std::string_view key, FormValue&& value);
  void make_room();
  void grow();
  Slot find_by_comparison(std::string_view key) const;
  void index_existing_keys(std::size_t room);
  void free_index() noexcept;

  // Up to this many entries a lookup compares keys one by one, which costs
  // less than hashing the key; past it the map is indexed.
  static constexpr std::size_t kLargestUnindexed = 8;
  // The room a map's first insertion makes, and its second. Most objects of
  // a nested tree have one member (every level of a chain such as a[b][c]
  // but the last), so the first room is for one. An object that gets a
  // second member is as a rule a row of a table, of five or six fields, so
  // the second room is for six; past that the room doubles. An entry is
  // four words.
  static constexpr std::size_t kFirstRoom = 1;
  static constexpr std::size_t kSecondRoom = 6;

  // Releasing a node takes its members apart one by one.
  friend class FormValue;

  ResourceVector<ObjectEntry> entries_;
  // Made, from the map's memory, when a map of more than kLargestUnindexed
  // entries is looked up; null before.
  HashIndex* index_ = nullptr;
};

}  // namespace quillform
