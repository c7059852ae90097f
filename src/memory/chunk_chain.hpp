#pragma once
// The chunks a call's memory resources cut their small blocks from: each
// chunk twice the size of the one before, up to a limit, so that a call
// needs few of them, and all handed back upstream together when the chain
// goes out of scope. A chunk's own header, at its start, links the chain.

#include <algorithm>
#include <cstddef>

#include "memory/memory_resource.hpp"

namespace quillform {

class ChunkChain {
  struct Chunk {
    Chunk* previous;
    std::size_t size;
  };

 public:
  ChunkChain(MemoryResource* upstream, std::size_t first_size, std::size_t largest_size)
      : upstream_(upstream), first_size_(first_size), largest_size_(largest_size) {}
  ChunkChain(const ChunkChain&) = delete;
  ChunkChain& operator=(const ChunkChain&) = delete;
  ~ChunkChain() {
    while (last_ != nullptr) {
      Chunk* previous = last_->previous;
      upstream_->deallocate(last_, last_->size, alignof(std::max_align_t));
      last_ = previous;
    }
  }

  // Where the chain's chunks and every block not cut from them come from.
  MemoryResource* upstream() const { return upstream_; }

  // The room of a new chunk, after its header. Its start is aligned to
  // kHeaderSize, that of the strictest fundamental alignment.
  struct Room {
    char* begin;
    char* end;
  };
  static constexpr std::size_t kHeaderSize = sizeof(Chunk);
  static_assert(kHeaderSize % alignof(std::max_align_t) == 0, "a chunk's room starts aligned");

  // A chunk more, from upstream, whose refusal (std::bad_alloc) passes
  // through with the chain unchanged.
  Room add() {
    const std::size_t size = last_ == nullptr ? first_size_ : std::min(last_->size * 2, largest_size_);
    auto* chunk = static_cast<Chunk*>(upstream_->allocate(size, alignof(std::max_align_t)));
    chunk->previous = last_;
    chunk->size = size;
    last_ = chunk;
    return {reinterpret_cast<char*>(chunk + 1), reinterpret_cast<char*>(chunk) + size};
  }

 private:
  MemoryResource* upstream_;
  std::size_t first_size_;
  std::size_t largest_size_;
  Chunk* last_ = nullptr;
};

}  // namespace quillform
