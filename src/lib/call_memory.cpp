#include "lib/call_memory.hpp"

#include <algorithm>
#include <cstdint>

namespace quillform {
namespace {

constexpr std::size_t kFirstChunkSize = 32 * 1024;
constexpr std::size_t kLargestChunkSize = 1024 * 1024;

char* align_up(char* at, std::size_t alignment) {
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  return reinterpret_cast<char*>((address + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1));
}

}  // namespace

CallMemory::~CallMemory() {
  while (chunks_ != nullptr) {
    Chunk* previous = chunks_->previous;
    upstream_->deallocate(chunks_, chunks_->size, alignof(std::max_align_t));
    chunks_ = previous;
  }
}

void* CallMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes > kLargestSmallBlock || alignment > alignof(std::max_align_t)) {
    return upstream_->allocate(bytes, alignment);
  }
  char* block = align_up(next_, alignment);
  if (block + bytes > end_) return allocate_in_new_chunk(bytes, alignment);
  next_ = block + bytes;
  return block;
}

void* CallMemory::allocate_in_new_chunk(std::size_t bytes, std::size_t alignment) {
  // Chunks double in size up to a limit, so a call needs few of them.
  const std::size_t size = chunks_ == nullptr ? kFirstChunkSize : std::min(chunks_->size * 2, kLargestChunkSize);
  auto* chunk = static_cast<Chunk*>(upstream_->allocate(size, alignof(std::max_align_t)));
  chunk->previous = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  char* block = align_up(reinterpret_cast<char*>(chunk + 1), alignment);
  next_ = block + bytes;
  end_ = reinterpret_cast<char*>(chunk) + size;
  return block;
}

void CallMemory::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  if (bytes > kLargestSmallBlock || alignment > alignof(std::max_align_t)) {
    upstream_->deallocate(block, bytes, alignment);
    return;
  }
  // A small block is taken back only when it is the latest one cut, as when
  // a buffer is released right after it was made; the others stay until the
  // call's end.
  if (static_cast<char*>(block) + bytes == next_) next_ = static_cast<char*>(block);
}

}  // namespace quillform
