#include "memory/tree_memory.hpp"

#include <cstdint>
#include <new>

namespace quillform {
namespace {

// Blocks of the buffer are cut at multiples of the strictest fundamental
// alignment, so that the check for room is one comparison.
constexpr std::size_t kStep = alignof(std::max_align_t);

constexpr std::size_t rounded_to_step(std::size_t bytes) { return (bytes + kStep - 1) & ~(kStep - 1); }

}  // namespace

void* TreeMemory::allocate_tiny() {
  if (free_tiny_ != nullptr) {
    FreeBlock* block = free_tiny_;
    free_tiny_ = block->next;
    return block;
  }
  if (tiny_next_ == tiny_end_) {
    static_assert(ChunkChain::kHeaderSize % kTinyBlock == 0 && kFirstChunkSize % kTinyBlock == 0,
                  "tiny blocks after the header stay aligned and fill their chunk");
    const ChunkChain::Room room = chunks_.add();
    tiny_next_ = room.begin;
    tiny_end_ = room.end;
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
  const std::size_t rounded = rounded_to_step(bytes);
  if (rounded <= left_ && rounded >= bytes && alignment <= kStep) {
    void* block = next_;
    next_ += rounded;
    left_ -= rounded;
    return block;
  }
  if (bytes <= kTinyBlock && alignment <= kTinyBlock) return allocate_tiny();
  return chunks_.upstream()->allocate(bytes, alignment);
}

void TreeMemory::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  if (!in_buffer(block)) {
    if (bytes <= kTinyBlock && alignment <= kTinyBlock) {
      free_tiny_ = new (block) FreeBlock{free_tiny_};
      return;
    }
    chunks_.upstream()->deallocate(block, bytes, alignment);
    return;
  }
  // A block of the buffer is taken back only when it is the latest one cut;
  // the buffer is small, and the others stay until the call's end.
  const std::size_t rounded = rounded_to_step(bytes);
  if (static_cast<char*>(block) + rounded == next_) {
    next_ = static_cast<char*>(block);
    left_ += rounded;
  }
}

}  // namespace quillform
