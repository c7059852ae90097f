#pragma once
// The strs of the keys of many small dicts, made once and shared: the rows
// of a table repeat the same few field names in every row. A shared str is
// made and hashed once; every later dict takes a reference to it and finds
// its hash cached. A few recent keys are kept, one per slot chosen by
// length and outer bytes; a key that finds another in its slot replaces it.
// Sharing is safe because strs are immutable.

#include <cstddef>
#include <string_view>

#include "decode/byte_scan.hpp"
#include "python/owned_ref.hpp"
#include "python/python_text.hpp"

namespace quillform {

class KeyStrCache {
 public:
  KeyStrCache() = default;
  KeyStrCache(const KeyStrCache&) = delete;
  KeyStrCache& operator=(const KeyStrCache&) = delete;

  // The str of `key`: a new reference to the kept one, or a new str, kept.
  OwnedRef str_of(std::string_view key) {
    Slot& slot = slots_[slot_of(key)];
    if (slot.str && scan::same_bytes(slot.key, key)) return OwnedRef::borrow(slot.str.get());
    OwnedRef str = text_to_python(key);
    slot.key = key;
    slot.str = OwnedRef::borrow(str.get());
    return str;
  }

 private:
  static constexpr std::size_t kSlots = 64;

  static std::size_t slot_of(std::string_view key) {
    if (key.empty()) return 0;
    const auto first = static_cast<unsigned char>(key.front());
    const auto last = static_cast<unsigned char>(key.back());
    return (key.size() * 7 + first * 3 + last) % kSlots;
  }

  // `key` views the text the str was made of, which outlives the cache;
  // `str` is the cache's own reference, empty in a slot not used yet.
  struct Slot {
    std::string_view key;
    OwnedRef str;
  };
  Slot slots_[kSlots];
};

}  // namespace quillform
