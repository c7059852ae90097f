#include "grouped/value_list.hpp"

#include <new>

namespace quillform {

const Text& ValueList::operator[](std::size_t at) const {
  if (at == 0) return first_;
  --at;
  const Block* block = head_;
  while (at >= block->used) {
    at -= block->used;
    block = block->next;
  }
  return block->values()[at];
}

void ValueList::add_block(MemoryResource* memory) {
  const std::uint32_t capacity =
      tail_ == nullptr ? kFirstBlock : (tail_->capacity < kLargestBlock ? tail_->capacity * 2 : kLargestBlock);
  void* const memory_block =
      memory->allocate(sizeof(Block) + std::size_t{capacity} * sizeof(Text), alignof(Block));
  Block* const block = ::new (memory_block) Block{nullptr, capacity, 0};
  if (tail_ == nullptr) {
    head_ = block;
  } else {
    tail_->next = block;
  }
  tail_ = block;
}

void ValueList::release_blocks(MemoryResource* memory) {
  while (head_ != nullptr) {
    Block* const next = head_->next;
    memory->deallocate(head_, sizeof(Block) + std::size_t{head_->capacity} * sizeof(Text), alignof(Block));
    head_ = next;
  }
  tail_ = nullptr;
}

}  // namespace quillform
