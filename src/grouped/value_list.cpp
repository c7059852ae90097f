/*
 * Indexes, extends and frees the block chain behind a list's inline first value. Appending reaches
 * the last block through limit_; indexing and release walk from head_. Both growth and release
 * need the same memory resource.
 */
#include "grouped/value_list.hpp"

#include <new>

namespace quillform {

// `at` must be below size(). Index 6 becomes 5, skips the first block's 4 and reads values()[1] of
// the second.
const Text& ValueList::operator[](std::size_t at) const {
  if (at == 0) return first_;
  --at;
  const Block* block = head_;
  while (at >= block->capacity) {
    at -= block->capacity;
    block = block->next;
  }
  return block->values()[at];
}

void ValueList::add_block(MemoryResource* memory) {
  Block* const last = reinterpret_cast<Block*>(limit_);
  const std::size_t capacity =
      last == nullptr ? kFirstBlock : (last->capacity < kLargestBlock ? last->capacity * 2 : kLargestBlock);
  // Allocates before any member changes, so a throw leaves the list intact.
  char* const memory_block = static_cast<char*>(memory->allocate(block_bytes(capacity), alignof(Text)));
  Block* const block = ::new (memory_block + capacity * sizeof(Text))
      Block{nullptr, capacity, last == nullptr ? 0 : last->before + last->capacity};
  if (last == nullptr) {
    head_ = block;
  } else {
    last->next = block;
  }
  next_ = block->values();
  limit_ = reinterpret_cast<Text*>(block);
}

void ValueList::release_blocks(MemoryResource* memory) {
  while (head_ != nullptr) {
    // The header lies inside the memory being freed, so its fields are read first.
    Block* const next = head_->next;
    const std::size_t capacity = head_->capacity;
    memory->deallocate(head_->values(), block_bytes(capacity), alignof(Text));
    head_ = next;
  }
  next_ = limit_ = nullptr;
}

}  // namespace quillform
