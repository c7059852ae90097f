#include "grouped/hash_index.hpp"

#include <new>

namespace quillform {
namespace {

constexpr std::size_t kMinimumSlots = 8;
// Positions are 32-bit and slots at most twice the entries.
constexpr std::size_t kMaximumEntries = std::size_t{1} << 31;

}  // namespace

HashIndex::HashIndex(std::pmr::memory_resource* memory) : slots_(memory) {}

HashIndex::HashIndex(std::pmr::memory_resource* memory, std::size_t entries) : slots_(memory) {
  if (entries > kLinearEntries) {
    key_ = draw_hash_key();
    reserve_for(entries);
  }
}

void HashIndex::reserve_for(std::size_t entries) {
  if (entries >= kMaximumEntries) throw std::bad_alloc();
  // At most half of the slots are ever used, which keeps probe runs short.
  std::size_t slots = kMinimumSlots;
  while (slots < entries * 2) slots *= 2;
  slots_.assign(slots, kEmpty);
}

void HashIndex::grow_if_full() {
  if ((used_ + 1) * 2 <= slots_.size()) return;
  std::pmr::vector<std::uint64_t> old(std::move(slots_));
  reserve_for(used_ + 1);
  for (const std::uint64_t slot : old) {
    if (slot != kEmpty) place(slot);
  }
}

void HashIndex::place(std::uint64_t slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = tag_of(slot) & mask;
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
  place(slot_of(tag_of(keyed_hash(key_, key)), position));
  ++used_;
}

}  // namespace quillform
