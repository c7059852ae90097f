#pragma once
// The values of a form body filed under their decoded keys: one entry per
// distinct key, in order of first appearance, each with its values in body
// order. Entries live in one contiguous sequence; a keyed hash index finds
// them. The map must not outlive the body it was filled from.

#include <span>
#include <string_view>
#include <vector>

#include "decode/byte_scan.hpp"
#include "decode/interruptions.hpp"
#include "decode/pair_splitter.hpp"
#include "decode/text.hpp"
#include "decode/text_lender.hpp"
#include "decode/text_store.hpp"
#include "grouped/hash_index.hpp"
#include "grouped/key_hash_function.hpp"
#include "grouped/value_list.hpp"
#include "memory/memory_resource.hpp"

namespace quillform {

// A stored text stays a view of the body when decoding changed nothing (the
// body outlives the map) and points into the map's own TextStore otherwise;
// so no text is copied on its way into the map. `key_hash` is the key's
// hash under the map's key hash function when the map was given one and its
// index computed the hash, and 0 otherwise (a map of so few keys that its
// index tells them apart without hashing).
struct GroupedEntry {
  Text key;
  ValueList values;
  std::uint64_t key_hash;
};

class GroupedMap {
 public:
  // With `key_hash`, the index hashes the keys with that function, and the
  // entries keep each key's hash. With `lender`, long decoded texts are
  // written into the room it lends (see text_lender.hpp); it must outlive
  // every use of the map's texts.
  explicit GroupedMap(MemoryResource* memory, KeyHashFunction key_hash = nullptr, TextLender* lender = nullptr);
  ~GroupedMap();

  GroupedMap(GroupedMap&&) noexcept = default;

  // Files one pair: a new key gets an entry at the end, a known key keeps
  // its first key string and gains the value. Decoded texts must live in
  // this map's texts() or outlive the map.
  void add_pair(const FormPair& pair) { add_pair(pair.key, pair.value); }
  void add_pair(Text key, Text value) {
    if (!add_to_previous(key, value)) add_looked_up(key, value);
  }
  // Files the value under the previous pair's key when `key` is that key,
  // and tells whether it did. Inline: a run of one key's values (a multiple
  // choice, a list of checkboxes) is filed this way, without a call.
  bool add_to_previous(Text key, Text value) {
    if (previous_ == nullptr || !scan::same_bytes(previous_->key.bytes(), key.bytes())) return false;
    previous_->values.push_back(value, memory_);
    return true;
  }
  // Whether the previous pair was filed under this very text (its bytes in
  // the same place), as the pairs of a run of one escaped key are: its
  // text is decoded once, and the entry keeps it.
  bool previous_key_is(Text key) const {
    return previous_ != nullptr && previous_->key.bytes().data() == key.bytes().data() &&
           previous_->key.bytes().size() == key.bytes().size();
  }
  // Files the value under the previous pair's key.
  void add_to_previous_key(Text value) { previous_->values.push_back(value, memory_); }
  // Files a pair whose key is not the previous pair's, through the index.
  void add_looked_up(Text key, Text value);

  std::span<const GroupedEntry> entries() const { return entries_; }
  MemoryResource* memory() const { return memory_; }
  KeyHashFunction key_hash_function() const { return key_hash_; }
  // A hint that about `keys` distinct keys may still come, so that the
  // index is sized for them when it is built, and the entries have room for
  // them: a sequence that doubled its way there would copy every entry at
  // each step.
  void expect_more_keys(std::size_t keys);

  // Where the decoded keys and values of this map's pairs are kept.
  TextStore& texts() { return texts_; }

 private:
  MemoryResource* memory_;
  KeyHashFunction key_hash_;
  TextStore texts_;
  ResourceVector<GroupedEntry> entries_;
  HashIndex index_;
  // The entry of the previous pair (null before the first), kept as a
  // pointer so that the check costs one load; it follows the entries
  // wherever they are moved. Values of one key often come one after the
  // other (a multiple choice, a list of checkboxes); comparing with this
  // entry's key first spares them the hash. It is a plain comparison of
  // bytes, so it costs a hostile body nothing it could exploit.
  GroupedEntry* previous_ = nullptr;
};

// Splits and decodes the whole body and files every pair, in body order,
// counting the bytes read as work.
// With `key_hash` and `lender`, the map hashes its keys with the one and
// lends room for long texts from the other (see GroupedMap).
GroupedMap group_pairs(std::string_view body, MemoryResource* memory, Interruptions& interruptions,
                       KeyHashFunction key_hash = nullptr, TextLender* lender = nullptr);

// The same, never stopped.
inline GroupedMap group_pairs(std::string_view body, MemoryResource* memory) {
  Interruptions none;
  return group_pairs(body, memory, none);
}

}  // namespace quillform
