#include "grouped/hash_index.hpp"

#include <new>

#include "grouped/fingerprint_match.hpp"

namespace quillform {
namespace {

constexpr std::size_t kMinimumSlots = 8;
// Positions are 32-bit and slots at most twice the entries.
constexpr std::size_t kMaximumEntries = std::size_t{1} << 31;

}  // namespace

HashIndex::HashIndex(MemoryResource* memory, KeyHashFunction hash)
    : hash_(hash), slots_(memory), fingerprints_(memory) {}

HashIndex::HashIndex(MemoryResource* memory, std::size_t entries)
    : slots_(memory), fingerprints_(memory) {
  if (entries > 0) {
    key_ = draw_hash_key();
    reserve_for(entries);
  }
}

std::uint32_t HashIndex::fingerprint_of(std::string_view key) {
  return static_cast<std::uint32_t>(scan::mix_of_ends(key) >> 32) | 1u;
}

std::uint32_t HashIndex::matches_from(std::size_t first, std::uint32_t fingerprint) const {
  // The fingerprints fill a whole block of kLinearEntries, so four can be
  // read from any multiple of four below it.
  // Fingerprints past used_ are 0 and never match.
  return matching_fingerprints(fingerprints_.data() + first, fingerprint);
}

void HashIndex::reserve_for(std::size_t entries) {
  if (entries >= kMaximumEntries) throw std::bad_alloc();
  // At most half of the slots are ever used, which keeps probe runs short.
  std::size_t slots = kMinimumSlots;
  unsigned bits = 3;
  while (slots < entries * 2) {
    slots *= 2;
    ++bits;
  }
  static_assert(kMinimumSlots == 8, "the bits of the minimum slot count");
  slots_.assign(slots, kEmpty);
  shift_ = 32 - bits;
}

void HashIndex::grow_if_full() {
  if ((used_ + 1) * 2 <= slots_.size()) return;
  ResourceVector<std::uint64_t> old(std::move(slots_));
  reserve_for(used_ + 1);
  for (const std::uint64_t slot : old) {
    if (slot != kEmpty) place(slot);
  }
}

void HashIndex::place(std::uint64_t slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = home_of(tag_in(slot));
  while (slots_[at] != kEmpty) at = (at + 1) & mask;
  slots_[at] = slot;
}

void HashIndex::insert_absent(std::string_view key, std::uint32_t position) {
  // Filing keys one by one skips the linear stage: the index is hashed from
  // its first key on.
  if (slots_.empty()) {
    key_ = draw_hash_key();
    reserve_for(used_ + 1);
  }
  grow_if_full();
  place(slot_of(tag_of(hash_of(key)), position));
  ++used_;
}

}  // namespace quillform
