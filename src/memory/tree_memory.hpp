#pragma once
// The native memory of one call's nested tree. Unlike the rest of a call's
// blocks, the tree's are freed one by one long before the call ends: a later
// key that replaces a subtree frees it, and the conversion frees each small
// container as soon as its Python object is complete. So they come from the
// upstream resource and go back to it at once, to be used again for the
// next subtree or for the Python objects being made.
//
// Two kinds of block are kept here instead. The first few blocks, enough for
// the tree of a typical form, are cut from a small buffer inside the object,
// which spares a small call the upstream allocations. And the tiniest blocks
// (the element of an array of one, in a chain such as a[0][0]) are cut from
// chunks of this memory's own and, once freed, kept on a list for the next
// such block: they are a third of an array chain's memory but half of its
// allocations. The chunks go back upstream when the memory goes out of
// scope.

#include <cstddef>

#include "memory/chunk_chain.hpp"
#include "memory/memory_resource.hpp"

namespace quillform {

class TreeMemory final : public MemoryResource {
 public:
  explicit TreeMemory(MemoryResource* upstream) : chunks_(upstream, kFirstChunkSize, kLargestChunkSize) {}
  TreeMemory(const TreeMemory&) = delete;
  TreeMemory& operator=(const TreeMemory&) = delete;

  // Blocks of at most this size (and alignment) are tiny.
  static constexpr std::size_t kTinyBlock = 16;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const MemoryResource& other) const noexcept override { return this == &other; }

  static constexpr std::size_t kFirstChunkSize = 4096;
  static constexpr std::size_t kLargestChunkSize = 64 * 1024;

  struct FreeBlock {
    FreeBlock* next;
  };

  bool in_buffer(const void* block) const;
  void* allocate_tiny();

  // The chunks that tiny blocks are cut from; its upstream serves the rest.
  ChunkChain chunks_;
  char* tiny_next_ = nullptr;
  char* tiny_end_ = nullptr;
  FreeBlock* free_tiny_ = nullptr;
  char* next_ = buffer_;
  std::size_t left_ = sizeof buffer_;
  alignas(std::max_align_t) char buffer_[4096];
};

}  // namespace quillform
