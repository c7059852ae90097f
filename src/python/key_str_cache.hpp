#pragma once
// The strs of the keys of many small dicts, made once and shared: the rows
// of a table repeat the same few field names in every row. A shared str is
// made and hashed once; every later dict takes a reference to it and finds
// its hash cached. A few recent keys are kept, one per slot chosen by
// length and outer bytes; a key that finds another in its slot replaces it.
// Sharing is safe because strs are immutable.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/byte_scan.hpp"
#include "platform/compiler.hpp"
#include "python/owned_ref.hpp"
#include "python/python_text.hpp"

namespace quillform {

class KeyStrCache {
 public:
  KeyStrCache() = default;
  KeyStrCache(const KeyStrCache&) = delete;
  KeyStrCache& operator=(const KeyStrCache&) = delete;
  ~KeyStrCache() {
    for (std::uint64_t filled = filled_; filled != 0; filled &= filled - 1) {
      Py_DECREF(slots_[bits::trailing_zeros(filled)].str);
    }
  }

  // The str of `key`: a new reference to the kept one, or a new str, kept.
  OwnedRef str_of(std::string_view key) {
    const std::size_t at = slot_of(key);
    const std::uint64_t bit = std::uint64_t{1} << at;
    Slot& slot = slots_[at];
    if ((filled_ & bit) != 0) {
      if (scan::same_bytes(slot.key, key)) return OwnedRef::borrow(slot.str);
      Py_DECREF(slot.str);
      filled_ &= ~bit;
    }
    OwnedRef str = text_to_python(key);
    slot.key = key;
    slot.str = Py_NewRef(str.get());
    filled_ |= bit;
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
  // `str` is a reference of the cache's own. Only the slots marked in
  // `filled_` hold one, so that a cache that is never used costs nothing
  // to make and release.
  struct Slot {
    std::string_view key;
    PyObject* str;
  };
  std::uint64_t filled_ = 0;
  Slot slots_[kSlots];
};

}  // namespace quillform
