#pragma once
// The native memory of one call's nested tree. The tree's blocks are freed
// one by one long before the call ends: a later key that replaces a subtree
// frees it, and the conversion frees each small container as soon as its
// Python object is complete. A freed block serves the next block of its
// size, and memory that is wholly free goes back upstream at once, for the
// next subtree or for the Python objects being made.
//
// Yet every block still allocated belongs to this memory and goes back
// upstream when it goes out of scope. So a tree that is abandoned (a call
// interrupted, or refused part way) is dropped whole: its nodes need not be
// visited, which for a tree of millions of nodes took longer than building
// the part that was built.
//
// - The first few blocks, enough for the tree of a typical form, are cut
//   from a small buffer inside the object, which spares a small call the
//   upstream allocations.
// - Small blocks are cut from pages of kPageSize bytes, each page holding
//   blocks of one size, with the page's freed blocks on a list of its own.
//   Pages are cut from arenas that come from upstream, each twice the size
//   of the one before, up to a limit. A page whose blocks are all free goes
//   back to the free pages, for a block of any size; an arena whose pages are
//   all free goes back upstream.
// - Large blocks come from upstream one by one, each behind a header that
//   links it into the list of large blocks held.

#include <cstddef>
#include <cstdint>

#include "memory/memory_resource.hpp"

namespace quillform {

class TreeMemory final : public MemoryResource {
 public:
  explicit TreeMemory(MemoryResource* upstream) : upstream_(upstream) {}
  TreeMemory(const TreeMemory&) = delete;
  TreeMemory& operator=(const TreeMemory&) = delete;
  // Hands back every arena and large block, whatever is still allocated.
  ~TreeMemory() override;

  // Blocks up to this size are cut from pages; larger ones come from
  // upstream.
  static constexpr std::size_t kLargestPagedBlock = 512;
  static constexpr std::size_t kPageSize = 4096;

 private:
  struct Arena;
  struct Page;
  struct FreeBlock {
    FreeBlock* next;
  };
  struct alignas(std::max_align_t) LargeBlock {
    LargeBlock* previous;
    LargeBlock* next;
    std::size_t bytes;  // as allocated upstream, with the header
  };

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const MemoryResource& other) const noexcept override { return this == &other; }
  bool do_frees_everything_at_end() const noexcept override { return true; }

  // Blocks are cut at multiples of the strictest fundamental alignment, or
  // of 8 bytes for a block that asks no more: an object's member map is 40
  // bytes, and a chain of objects has one per level.
  static constexpr std::size_t kStep = alignof(std::max_align_t);
  static constexpr std::size_t kClassStep = 8;
  static constexpr std::size_t kSizeClasses = kLargestPagedBlock / kClassStep;
  static constexpr std::size_t kFirstArenaPages = 16;
  static constexpr std::size_t kLargestArenaPages = 256;

  bool in_buffer(const void* block) const;
  void* allocate_paged(std::size_t size_class);
  void deallocate_paged(void* block) noexcept;
  Page* new_page(std::size_t size_class);
  void free_page(Page* page) noexcept;
  void free_arena(Arena* arena) noexcept;
  void* allocate_large(std::size_t bytes);
  void deallocate_large(void* block) noexcept;

  MemoryResource* upstream_;
  // Per size class, the pages that have room for a block, the one to cut
  // from first.
  Page* pages_with_room_[kSizeClasses] = {};
  // Pages of any arena whose blocks are all free.
  Page* free_pages_ = nullptr;
  // The arenas held, the newest first: pages not yet used are cut from it.
  Arena* arenas_ = nullptr;
  LargeBlock* large_blocks_ = nullptr;
  char* next_ = buffer_;
  std::size_t left_ = sizeof buffer_;
  alignas(std::max_align_t) char buffer_[4096];
};

}  // namespace quillform
