#pragma once
// The strs of the keys of many small dicts, made once and shared: the rows
// of a table repeat the same few field names in every row. A shared str is
// made and hashed once; every later dict takes a reference to it and finds
// its hash cached. Recent keys are kept in sets of two, the set chosen by a
// hash of the key's length and of its first and last bytes (all of them up
// to sixteen); a key that finds its set full takes the place of the older
// of the two. Two ways keep apart the fields that alternate in every row
// and happen to share a set (a row's `name` and `note`, say), which would
// otherwise push each other out and miss on every row. Sharing is safe
// because strs are immutable.

#include <cstddef>
#include <cstdint>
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

  // The key's length and up to eight bytes from each end (overlapping in
  // a short key), multiplied to spread them over the top bits.
  static std::size_t set_of(std::string_view key) {
    const char* data = key.data();
    const std::size_t size = key.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (size >= 8) {
      const scan::Ends<std::uint64_t> ends = scan::ends_of<std::uint64_t>(data, size);
      head = ends.head;
      tail = ends.tail;
    } else if (size >= 4) {
      const scan::Ends<std::uint32_t> ends = scan::ends_of<std::uint32_t>(data, size);
      head = ends.head;
      tail = ends.tail;
    } else if (size > 0) {
      head = static_cast<unsigned char>(data[0]) | static_cast<unsigned>(static_cast<unsigned char>(data[size / 2])) << 8;
      tail = static_cast<unsigned char>(data[size - 1]);
    }
    const std::uint64_t mixed = (head ^ (tail << 29 | tail >> 35) ^ size) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(mixed >> (64 - kSetBits));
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
