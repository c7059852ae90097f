#pragma once
// The native memory of one call of parse. A call makes many small blocks
// (entries, value lists, short decoded texts, index slots) and frees them all
// at its end, so small blocks are cut from chunks one after the other and the
// chunks are returned together when the call's memory goes out of scope.
// Large blocks go straight to the upstream resource and back to it as soon as
// they are released, so a large buffer that decoding discards does not stay
// held. Every chunk and large block comes from upstream, whose refusal
// (std::bad_alloc) passes through unchanged.

#include <cstddef>

#include "memory/chunk_chain.hpp"
#include "memory/memory_resource.hpp"

namespace quillform {

class CallMemory final : public MemoryResource {
 public:
  explicit CallMemory(MemoryResource* upstream) : chunks_(upstream, kFirstChunkSize, kLargestChunkSize) {}
  CallMemory(const CallMemory&) = delete;
  CallMemory& operator=(const CallMemory&) = delete;

  // Blocks above this size are not cut from chunks.
  static constexpr std::size_t kLargestSmallBlock = 4096;

 private:
  static constexpr std::size_t kFirstChunkSize = 32 * 1024;
  static constexpr std::size_t kLargestChunkSize = 1024 * 1024;

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const MemoryResource& other) const noexcept override { return this == &other; }

  void* allocate_in_new_chunk(std::size_t bytes, std::size_t alignment);

  ChunkChain chunks_;
  char* next_ = initial_;
  char* end_ = initial_ + sizeof initial_;
  // The first chunk is part of the object, on the caller's stack: a typical
  // form fits in it without a single upstream allocation.
  alignas(std::max_align_t) char initial_[8192];
};

}  // namespace quillform
