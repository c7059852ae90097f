#include "decode/text_store.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

namespace quillform {

// A chunk's header; its bytes follow it.
struct TextStore::Chunk {
  Chunk* previous;
  std::size_t size;
};

TextStore::TextStore(TextStore&& other) noexcept
    : memory_(other.memory_),
      lender_(other.lender_),
      last_(other.last_),
      cursor_(other.cursor_),
      end_(other.end_),
      next_chunk_size_(other.next_chunk_size_) {
  other.last_ = nullptr;
  other.cursor_ = other.end_ = nullptr;
}

TextStore::~TextStore() {
  while (last_ != nullptr) {
    Chunk* const previous = last_->previous;
    memory_->deallocate(last_, sizeof(Chunk) + last_->size, alignof(Chunk));
    last_ = previous;
  }
}

char* TextStore::reserve_in_new_chunk(std::size_t size) {
  // Chunks double up to a limit, so that a body of many short decoded texts
  // takes few allocations and a store never holds much more than it needs.
  const std::size_t chunk_size = std::max(size, next_chunk_size_);
  if (chunk_size > SIZE_MAX - sizeof(Chunk)) throw std::bad_alloc();
  void* const block = memory_->allocate(sizeof(Chunk) + chunk_size, alignof(Chunk));
  Chunk* const chunk = ::new (block) Chunk{last_, chunk_size};
  last_ = chunk;
  cursor_ = reinterpret_cast<char*>(chunk + 1);
  end_ = cursor_ + chunk_size;
  next_chunk_size_ = std::min(next_chunk_size_ * 2, kLargestChunkSize);
  return cursor_;
}

}  // namespace quillform
