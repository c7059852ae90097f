#include "lib/tree_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

namespace quillform {
namespace {

constexpr std::size_t kFirstChunkSize = 4096;
constexpr std::size_t kLargestChunkSize = 64 * 1024;

}  // namespace

TreeMemory::~TreeMemory() {
  while (chunks_ != nullptr) {
    Chunk* previous = chunks_->previous;
    upstream_->deallocate(chunks_, chunks_->size, alignof(std::max_align_t));
    chunks_ = previous;
  }
}

void* TreeMemory::allocate_tiny() {
  if (free_tiny_ != nullptr) {
    FreeBlock* block = free_tiny_;
    free_tiny_ = block->next;
    return block;
  }
  if (tiny_next_ == tiny_end_) {
    const std::size_t size = chunks_ == nullptr ? kFirstChunkSize : std::min(chunks_->size * 2, kLargestChunkSize);
    auto* chunk = static_cast<Chunk*>(upstream_->allocate(size, alignof(std::max_align_t)));
    chunk->previous = chunks_;
    chunk->size = size;
    chunks_ = chunk;
    static_assert(sizeof(Chunk) % kTinyBlock == 0, "tiny blocks after the header stay aligned");
    tiny_next_ = reinterpret_cast<char*>(chunk + 1);
    tiny_end_ = reinterpret_cast<char*>(chunk) + size;
  }
  void* block = tiny_next_;
  tiny_next_ += kTinyBlock;
  return block;
}

bool TreeMemory::in_buffer(const void* block) const {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer_);
  return address - begin < sizeof buffer_;
}

void* TreeMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  // Blocks of the buffer are cut at multiples of the strictest fundamental
  // alignment, so that the check for room is one comparison.
  constexpr std::size_t kStep = alignof(std::max_align_t);
  const std::size_t rounded = (bytes + kStep - 1) & ~(kStep - 1);
  if (rounded <= left_ && rounded >= bytes && alignment <= kStep) {
    void* block = next_;
    next_ += rounded;
    left_ -= rounded;
    return block;
  }
  if (bytes <= kTinyBlock && alignment <= kTinyBlock) return allocate_tiny();
  return upstream_->allocate(bytes, alignment);
}

void TreeMemory::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  if (!in_buffer(block)) {
    if (bytes <= kTinyBlock && alignment <= kTinyBlock) {
      free_tiny_ = new (block) FreeBlock{free_tiny_};
      return;
    }
    upstream_->deallocate(block, bytes, alignment);
    return;
  }
  // A block of the buffer is taken back only when it is the latest one cut;
  // the buffer is small, and the others stay until the call's end.
  constexpr std::size_t kStep = alignof(std::max_align_t);
  const std::size_t rounded = (bytes + kStep - 1) & ~(kStep - 1);
  if (static_cast<char*>(block) + rounded == next_) {
    next_ = static_cast<char*>(block);
    left_ += rounded;
  }
}

}  // namespace quillform
