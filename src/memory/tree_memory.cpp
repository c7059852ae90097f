#include "memory/tree_memory.hpp"

#include <cstdint>
#include <limits>
#include <new>

namespace quillform {

// A page's header, at its start; its blocks follow.
struct TreeMemory::Page {
  // Links in its size class's pages with room, or in the free pages.
  Page* previous;
  Page* next;
  Arena* arena;
  FreeBlock* free;
  // Nothing was cut yet from here to the page's end.
  char* unused;
  std::uint32_t live;
  // Blocks of (size_class + 1) * kClassStep bytes. The first starts at a
  // multiple of kStep, so blocks whose size is one are aligned to it.
  std::uint32_t size_class;
};

// An arena's header, at the start of its upstream block; its pages follow,
// aligned to their size, so that a block's page is found from its address.
struct TreeMemory::Arena {
  Arena* previous;
  Arena* next;
  std::size_t bytes;  // as allocated upstream
  char* pages;
  std::size_t page_count;
  std::size_t pages_cut;
  std::size_t pages_in_use;
};

namespace {

constexpr std::size_t kStep = alignof(std::max_align_t);

constexpr std::size_t rounded_to_step(std::size_t bytes) { return (bytes + kStep - 1) & ~(kStep - 1); }

template <class Node>
void link(Node*& head, Node* node) noexcept {
  node->previous = nullptr;
  node->next = head;
  if (head != nullptr) head->previous = node;
  head = node;
}

template <class Node>
void unlink(Node*& head, Node* node) noexcept {
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    head = node->next;
  }
  if (node->next != nullptr) node->next->previous = node->previous;
}

}  // namespace

TreeMemory::~TreeMemory() {
  while (large_blocks_ != nullptr) {
    LargeBlock* next = large_blocks_->next;
    upstream_->deallocate(large_blocks_, large_blocks_->bytes);
    large_blocks_ = next;
  }
  while (arenas_ != nullptr) {
    Arena* next = arenas_->next;
    upstream_->deallocate(arenas_, arenas_->bytes);
    arenas_ = next;
  }
}

bool TreeMemory::in_buffer(const void* block) const {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer_);
  return address - begin < sizeof buffer_;
}

void* TreeMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  // The tree asks for no stricter alignment than its pages give.
  if (alignment > kStep) throw std::bad_alloc();
  if (bytes <= kLargestPagedBlock) {
    const std::size_t rounded = bytes == 0 ? kStep : rounded_to_step(bytes);
    if (rounded <= left_) {
      void* block = next_;
      next_ += rounded;
      left_ -= rounded;
      return block;
    }
    const std::size_t granule = alignment <= kClassStep ? kClassStep : kStep;
    const std::size_t paged = bytes == 0 ? granule : (bytes + granule - 1) & ~(granule - 1);
    return allocate_paged(paged / kClassStep - 1);
  }
  return allocate_large(bytes);
}

void TreeMemory::do_deallocate(void* block, std::size_t bytes, std::size_t) {
  if (in_buffer(block)) {
    // A block of the buffer is taken back only when it is the latest one
    // cut; the buffer is small, and the others stay until the call's end.
    const std::size_t rounded = bytes == 0 ? kStep : rounded_to_step(bytes);
    if (static_cast<char*>(block) + rounded == next_) {
      next_ = static_cast<char*>(block);
      left_ += rounded;
    }
    return;
  }
  if (bytes <= kLargestPagedBlock) {
    deallocate_paged(block);
  } else {
    deallocate_large(block);
  }
}

namespace {

inline bool has_room(const char* page, const char* unused, const void* free, std::size_t block_size) {
  return free != nullptr || unused + block_size <= page + TreeMemory::kPageSize;
}

}  // namespace

void* TreeMemory::allocate_paged(std::size_t size_class) {
  Page* page = pages_with_room_[size_class];
  if (page == nullptr) page = new_page(size_class);
  const std::size_t block_size = (size_class + 1) * kClassStep;
  void* block;
  if (page->free != nullptr) {
    block = page->free;
    page->free = page->free->next;
  } else {
    block = page->unused;
    page->unused += block_size;
  }
  ++page->live;
  if (!has_room(reinterpret_cast<char*>(page), page->unused, page->free, block_size)) {
    unlink(pages_with_room_[size_class], page);
  }
  return block;
}

void TreeMemory::deallocate_paged(void* block) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  auto* page = reinterpret_cast<Page*>(address & ~static_cast<std::uintptr_t>(kPageSize - 1));
  const std::size_t block_size = (page->size_class + 1) * kClassStep;
  const bool had_room = has_room(reinterpret_cast<char*>(page), page->unused, page->free, block_size);
  page->free = new (block) FreeBlock{page->free};
  if (--page->live == 0) {
    if (had_room) unlink(pages_with_room_[page->size_class], page);
    free_page(page);
    return;
  }
  if (!had_room) link(pages_with_room_[page->size_class], page);
}

TreeMemory::Page* TreeMemory::new_page(std::size_t size_class) {
  Page* page = free_pages_;
  if (page != nullptr) {
    unlink(free_pages_, page);
  } else {
    Arena* arena = arenas_;
    if (arena == nullptr || arena->pages_cut == arena->page_count) {
      // Each arena twice the size of the newest one, up to a limit; its
      // pages are aligned within it, which costs a page more.
      const std::size_t pages =
          arena == nullptr ? kFirstArenaPages
                           : (arena->page_count * 2 < kLargestArenaPages ? arena->page_count * 2 : kLargestArenaPages);
      const std::size_t bytes = sizeof(Arena) + (pages + 1) * kPageSize;
      void* block = upstream_->allocate(bytes);
      const auto start = reinterpret_cast<std::uintptr_t>(block) + sizeof(Arena);
      char* first_page = reinterpret_cast<char*>((start + kPageSize - 1) & ~static_cast<std::uintptr_t>(kPageSize - 1));
      arena = new (block) Arena{nullptr, nullptr, bytes, first_page, pages, 0, 0};
      link(arenas_, arena);
    }
    page = reinterpret_cast<Page*>(arena->pages + arena->pages_cut * kPageSize);
    ++arena->pages_cut;
    page->arena = arena;
  }
  ++page->arena->pages_in_use;
  page->free = nullptr;
  page->unused = reinterpret_cast<char*>(page) + rounded_to_step(sizeof(Page));
  page->live = 0;
  page->size_class = static_cast<std::uint32_t>(size_class);
  link(pages_with_room_[size_class], page);
  return page;
}

void TreeMemory::free_page(Page* page) noexcept {
  link(free_pages_, page);
  Arena* arena = page->arena;
  // The newest arena stays, so that a block made and freed again and again
  // does not take an arena from upstream each time.
  if (--arena->pages_in_use == 0 && arena != arenas_) free_arena(arena);
}

void TreeMemory::free_arena(Arena* arena) noexcept {
  // All its pages are free ones now.
  for (std::size_t at = 0; at < arena->pages_cut; ++at) {
    unlink(free_pages_, reinterpret_cast<Page*>(arena->pages + at * kPageSize));
  }
  unlink(arenas_, arena);
  upstream_->deallocate(arena, arena->bytes);
}

void* TreeMemory::allocate_large(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - sizeof(LargeBlock)) throw std::bad_alloc();
  static_assert(sizeof(LargeBlock) % kStep == 0, "a large block after its header stays aligned");
  auto* header = static_cast<LargeBlock*>(upstream_->allocate(bytes + sizeof(LargeBlock)));
  header->bytes = bytes + sizeof(LargeBlock);
  link(large_blocks_, header);
  return header + 1;
}

void TreeMemory::deallocate_large(void* block) noexcept {
  LargeBlock* header = static_cast<LargeBlock*>(block) - 1;
  unlink(large_blocks_, header);
  upstream_->deallocate(header, header->bytes);
}

}  // namespace quillform
