// Native tests of the memory a call runs on: the call's memory, which cuts
// small blocks from chunks and hands them back together, and the tree's
// memory, which reuses freed blocks, hands back free memory at once and
// everything left at its end. Both take everything from an upstream resource that counts here.

#include "core_test_groups.hpp"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "memory/call_memory.hpp"
#include "memory/memory_resource.hpp"
#include "memory/tree_memory.hpp"
#include "native_check.hpp"

namespace {

using native_check::CountingMemory;

bool aligned(const void* block, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(block) % alignment == 0;
}

// Small blocks come from the memory's own first chunk until it is full,
// then from chunks of upstream; large ones go to upstream and back at once.
// All of it is back upstream when the memory goes out of scope.
void call_memory_cuts_small_blocks_and_passes_large_ones_through() {
  CountingMemory upstream;
  {
    quillform::CallMemory memory(&upstream);
    void* first = memory.allocate(24, 8);
    memory.deallocate(first, 24, 8);
    // The latest block taken back is cut again.
    CHECK(memory.allocate(24, 8) == first);
    bool all_aligned = true;
    for (int k = 0; k < 200; ++k) all_aligned = all_aligned && aligned(memory.allocate(24, 16), 16);
    CHECK(all_aligned);
    CHECK(upstream.allocations == 0);
    void* large = memory.allocate(quillform::CallMemory::kLargestSmallBlock + 1);
    CHECK(upstream.allocations == 1);
    memory.deallocate(large, quillform::CallMemory::kLargestSmallBlock + 1);
    CHECK(upstream.outstanding == 0);
    for (int k = 0; k < 2000; ++k) (void)memory.allocate(100);
    CHECK(upstream.allocations > 1 && upstream.outstanding > 0);
  }
  CHECK(upstream.outstanding == 0);
}

void call_memory_passes_a_refusal_through() {
  quillform::CallMemory memory(quillform::null_memory_resource());
  bool refused = false;
  try {
    (void)memory.allocate(quillform::CallMemory::kLargestSmallBlock + 1);
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  CHECK(refused);
}

// The first blocks come from the buffer inside the memory; past it, small
// blocks are cut from pages and a freed one serves the next of its size;
// memory that is wholly free again goes back upstream, but for the newest
// arena; large blocks go upstream and back at once.
void tree_memory_reuses_freed_blocks_and_hands_back_free_memory() {
  CountingMemory upstream;
  {
    quillform::TreeMemory memory(&upstream);
    std::vector<void*> in_buffer;
    while (upstream.allocations == 0) in_buffer.push_back(memory.allocate(48, 8));
    CHECK(in_buffer.size() > 40);
    void* small = memory.allocate(24, 8);
    CHECK(aligned(small, 16));
    memory.deallocate(small, 24, 8);
    CHECK(memory.allocate(24, 8) == small);
    const long long held = upstream.outstanding;
    void* large = memory.allocate(quillform::TreeMemory::kLargestPagedBlock + 1, 8);
    CHECK(aligned(large, 16));
    CHECK(upstream.outstanding > held);
    memory.deallocate(large, quillform::TreeMemory::kLargestPagedBlock + 1, 8);
    CHECK(upstream.outstanding == held);
    // Many blocks of every paged size take few arenas; freed, all but the
    // newest arena go back.
    // Blocks that ask for 8 bytes of alignment are cut at multiples of 8.
    struct Block {
      void* at;
      std::size_t bytes;
      std::size_t alignment;
    };
    std::vector<Block> blocks;
    const long long before = upstream.allocations;
    for (int k = 0; k < 20000; ++k) {
      const std::size_t bytes = 1 + static_cast<std::size_t>(k * 37) % quillform::TreeMemory::kLargestPagedBlock;
      const std::size_t alignment = k % 2 == 0 ? 8 : 16;
      blocks.push_back({memory.allocate(bytes, alignment), bytes, alignment});
    }
    CHECK(upstream.allocations - before < 30);
    bool all_aligned = true;
    for (const Block& block : blocks) all_aligned = all_aligned && aligned(block.at, block.alignment);
    CHECK(all_aligned);
    char* first = static_cast<char*>(memory.allocate(40, 8));
    char* second = static_cast<char*>(memory.allocate(40, 8));
    CHECK(second - first == 40);
    memory.deallocate(second, 40, 8);
    memory.deallocate(first, 40, 8);
    const long long at_most = upstream.outstanding;
    for (const Block& block : blocks) memory.deallocate(block.at, block.bytes, block.alignment);
    CHECK(upstream.outstanding < at_most / 2);
    for (void* block : in_buffer) memory.deallocate(block, 48, 8);
  }
  CHECK(upstream.outstanding == 0);
}

// What is still allocated when the memory goes out of scope goes back
// upstream with it: a structure on it may be dropped whole.
void tree_memory_hands_back_what_is_left_at_its_end() {
  CountingMemory upstream;
  {
    quillform::TreeMemory memory(&upstream);
    CHECK(memory.frees_everything_at_end());
    for (int k = 0; k < 5000; ++k) (void)memory.allocate(40, 8);
    (void)memory.allocate(100000, 8);
    CHECK(upstream.outstanding > 100000);
  }
  CHECK(upstream.outstanding == 0);
  CHECK(!quillform::CallMemory(&upstream).frees_everything_at_end());
}

// Past the buffer, upstream's refusal passes through, for small blocks and
// large ones.
void tree_memory_passes_a_refusal_through() {
  quillform::TreeMemory memory(quillform::null_memory_resource());
  for (const std::size_t bytes : {std::size_t{64}, quillform::TreeMemory::kLargestPagedBlock + 1}) {
    bool refused = false;
    try {
      for (int k = 0; k < 1000; ++k) (void)memory.allocate(bytes, 8);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    CHECK(refused);
  }
}

}  // namespace

void run_memory_tests() {
  call_memory_cuts_small_blocks_and_passes_large_ones_through();
  call_memory_passes_a_refusal_through();
  tree_memory_reuses_freed_blocks_and_hands_back_free_memory();
  tree_memory_hands_back_what_is_left_at_its_end();
  tree_memory_passes_a_refusal_through();
}
