#include "memory/call_memory.hpp"

#include <cstdint>

namespace quillform {
namespace {

char* align_up(char* at, std::size_t alignment) {
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  return reinterpret_cast<char*>((address + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1));
}

}  // namespace

void* CallMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes > kLargestSmallBlock || alignment > alignof(std::max_align_t)) {
    return chunks_.upstream()->allocate(bytes, alignment);
  }
  char* block = align_up(next_, alignment);
  if (block + bytes > end_) return allocate_in_new_chunk(bytes, alignment);
  next_ = block + bytes;
  return block;
}

void* CallMemory::allocate_in_new_chunk(std::size_t bytes, std::size_t alignment) {
  // A small block always fits a new chunk, the smallest of which is larger.
  static_assert(kFirstChunkSize >= ChunkChain::kHeaderSize + kLargestSmallBlock);
  const ChunkChain::Room room = chunks_.add();
  char* block = align_up(room.begin, alignment);
  next_ = block + bytes;
  end_ = room.end;
  return block;
}

void CallMemory::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  if (bytes > kLargestSmallBlock || alignment > alignof(std::max_align_t)) {
    chunks_.upstream()->deallocate(block, bytes, alignment);
    return;
  }
  // A small block is taken back only when it is the latest one cut, as when
  // a buffer is released right after it was made; the others stay until the
  // call's end.
  if (static_cast<char*>(block) + bytes == next_) next_ = static_cast<char*>(block);
}

}  // namespace quillform
