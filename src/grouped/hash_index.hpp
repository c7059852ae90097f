#pragma once
// An open-addressing index from key text to the position of an entry in a
// map's contiguous entry sequence. The index holds no keys of its own: the
// map hands it a function that returns the key stored at a position. Both
// the grouped map and the nested builder's object maps sit on it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/byte_scan.hpp"
#include "grouped/key_hash_function.hpp"
#include "grouped/keyed_hash.hpp"
#include "memory/memory_resource.hpp"
#include "platform/compiler.hpp"

namespace quillform {

// Up to kLinearEntries entries the index holds no slots and no hash key at
// all: a lookup compares a 32-bit fingerprint of the key (its length and
// outer bytes) with those of the entries, four at a time, and compares the
// bytes only where a fingerprint matches. For so few entries that is cheaper
// than hashing, and the cost of a lookup is bounded by the few entries
// however the keys are chosen. The next entry builds the hashed index, under
// a hash key drawn then, and the index stays hashed from there on.
//
// The hash of a key is the index's own keyed hash, or the function its user
// supplies. Either way the slot is chosen from the hash mixed under the
// index's key: the upper bits of the hash times an odd multiplier drawn per
// index (multiply-shift, a universal family). So keys whose hashes differ
// meet in a slot only by chance, even when the supplied function is known
// to whoever picks the keys; only keys with equal hashes always collide, and
// those collide in the interpreter's dict of the result just the same.
class HashIndex {
 public:
  static constexpr std::size_t kLinearEntries = 32;
  static_assert(kLinearEntries % 4 == 0, "fingerprints are compared four at a time");

  // Empty; the first insertion beyond the linear entries allocates.
  explicit HashIndex(MemoryResource* memory, KeyHashFunction hash = nullptr);
  // Room for `entries` insertions without growing.
  HashIndex(MemoryResource* memory, std::size_t entries);

  HashIndex(HashIndex&&) noexcept = default;
  HashIndex& operator=(HashIndex&&) noexcept = default;

  // `hash` is the key's hash, 0 when the lookup did not compute one (the
  // linear stage).
  struct Lookup {
    std::uint32_t position;
    bool inserted;
    std::uint64_t hash;
  };

  // The default for find_or_insert's `hashed`: the hashes are not kept.
  struct IgnoreHashes {
    void operator()(std::uint32_t, std::uint64_t) const {}
  };

  // Finds the entry whose key equals `key`. If there is none, records `key`
  // as the entry at `next_position` (which the caller must then append) and
  // reports it as inserted. Entries are recorded at positions 0, 1, 2, ...
  // in order, one per insertion. When the lookup leaves the linear stage, it
  // hashes the keys recorded so far and hands each hash to `hashed(position,
  // hash)`, so that a user whose hashes serve again keeps them too.
  template <class KeyAt, class Hashed = IgnoreHashes>
  Lookup find_or_insert(std::string_view key, std::uint32_t next_position, const KeyAt& key_at,
                        const Hashed& hashed = {});

  // How many entries the index should have room for once it is hashed: a
  // map that can tell spares the index its growth steps. Only a hint.
  void expect_entries(std::size_t entries) { expected_ = entries; }

  // Records a key known to be absent as the entry at `position`. Only for
  // an index that is filled this way from its first key (or that was made
  // with room), which is hashed from the start.
  void insert_absent(std::string_view key, std::uint32_t position);

 private:
  static constexpr std::uint64_t kEmpty = 0;

  std::uint64_t hash_of(std::string_view key) const {
    return hash_ != nullptr ? hash_(key.data(), key.size()) : keyed_hash(key_, key);
  }
  // The upper half of the mixed hash; its upper bits pick the home slot.
  std::uint32_t tag_of(std::uint64_t hash) const {
    return static_cast<std::uint32_t>((hash * (key_.k1 | 1)) >> 32);
  }
  std::size_t home_of(std::uint32_t tag) const { return tag >> shift_; }
  static std::uint64_t slot_of(std::uint32_t tag, std::uint32_t position) {
    return (static_cast<std::uint64_t>(tag) << 32) | (static_cast<std::uint64_t>(position) + 1);
  }
  static std::uint32_t position_in(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }
  static std::uint32_t tag_in(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }

  // Never 0, so that the unused fingerprints (all 0) match no key.
  static std::uint32_t fingerprint_of(std::string_view key);
  // Positions (below used_) whose fingerprint equals `fingerprint`, as bits
  // of a mask, for the four fingerprints from `first`.
  std::uint32_t matches_from(std::size_t first, std::uint32_t fingerprint) const;

  void reserve_for(std::size_t entries);
  void grow_if_full();
  void place(std::uint64_t slot);
  // Leaves the linear stage: draws the hash key and files every entry so far.
  template <class KeyAt, class Hashed>
  void build_hashed(const KeyAt& key_at, const Hashed& hashed);

  HashKey key_{0, 0};
  KeyHashFunction hash_ = nullptr;
  // 32 less the bits of the slot count: the tag's upper bits pick the slot.
  unsigned shift_ = 32;
  // Each slot holds the tag of the key's hash (it picks the home slot and
  // filters comparisons) and the entry position plus one; 0 is empty.
  ResourceVector<std::uint64_t> slots_;
  // The linear stage's fingerprints, kLinearEntries of them once the first
  // key is recorded; released when the index is hashed.
  ResourceVector<std::uint32_t> fingerprints_;
  std::size_t used_ = 0;
  std::size_t expected_ = 0;
};

template <class KeyAt, class Hashed>
void HashIndex::build_hashed(const KeyAt& key_at, const Hashed& hashed) {
  key_ = draw_hash_key();
  reserve_for(used_ + 1 > expected_ ? used_ + 1 : expected_);
  for (std::uint32_t position = 0; position < used_; ++position) {
    const std::uint64_t hash = hash_of(key_at(position));
    hashed(position, hash);
    place(slot_of(tag_of(hash), position));
  }
  fingerprints_ = ResourceVector<std::uint32_t>(fingerprints_.get_allocator());
}

template <class KeyAt, class Hashed>
HashIndex::Lookup HashIndex::find_or_insert(std::string_view key, std::uint32_t next_position, const KeyAt& key_at,
                                            const Hashed& hashed) {
  if (slots_.empty()) {
    const std::uint32_t fingerprint = fingerprint_of(key);
    for (std::size_t first = 0; first < used_; first += 4) {
      for (std::uint32_t matches = matches_from(first, fingerprint); matches != 0; matches &= matches - 1) {
        const auto position = static_cast<std::uint32_t>(first + static_cast<std::size_t>(bits::trailing_zeros(matches)));
        if (scan::same_bytes(key_at(position), key)) return {position, false, 0};
      }
    }
    if (used_ < kLinearEntries) {
      if (fingerprints_.empty()) fingerprints_.assign(kLinearEntries, 0);
      fingerprints_[used_] = fingerprint;
      ++used_;
      return {next_position, true, 0};
    }
    build_hashed(key_at, hashed);
  }
  grow_if_full();
  const std::uint64_t hash = hash_of(key);
  const std::uint32_t tag = tag_of(hash);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = home_of(tag);; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == kEmpty) {
      slots_[at] = slot_of(tag, next_position);
      ++used_;
      return {next_position, true, hash};
    }
    if (tag_in(slot) == tag) {
      const std::uint32_t position = position_in(slot);
      if (scan::same_bytes(key_at(position), key)) return {position, false, hash};
    }
  }
}

}  // namespace quillform
