#pragma once
// The strs of the keys of many small dicts, made once and shared: the rows
// of a table repeat the same few field names in every row. A shared str is
// made and hashed once; every later dict takes a reference to it and finds
// its hash cached. Recent keys are kept in sets of two, the set chosen by a
// mix of the key's length and of its first and last bytes (all of them up
// to sixteen); a key that finds its set full takes the place of the older
// of the two. Two ways keep apart the fields that alternate in every row
// and happen to share a set (a row's `name` and `note`, say), which would
// otherwise push each other out and miss on every row. Sharing is safe
// because strs are immutable.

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
    Set& set = sets_[set_of(key)];
    for (Slot& slot : set.ways) {
      if (slot.str && scan::same_bytes(slot.key, key)) return OwnedRef::borrow(slot.str.get());
    }
    OwnedRef str = text_to_python(key);
    Slot& slot = set.ways[set.older];
    set.older ^= 1;
    slot.key = key;
    slot.str = OwnedRef::borrow(str.get());
    return str;
  }

 private:
  static constexpr unsigned kSetBits = 6;

  static std::size_t set_of(std::string_view key) {
    return static_cast<std::size_t>(scan::mix_of_ends(key) >> (64 - kSetBits));
  }

  // `key` views the text the str was made of, which outlives the cache;
  // `str` is the cache's own reference, empty in a slot not used yet.
  struct Slot {
    std::string_view key;
    OwnedRef str;
  };
  struct Set {
    Slot ways[2];
    unsigned older = 0;
  };
  Set sets_[std::size_t{1} << kSetBits];
};

}  // namespace quillform
