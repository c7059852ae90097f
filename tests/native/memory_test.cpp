// Native tests of the memory a call runs on: the call's memory, which cuts
// small blocks from chunks and hands them back together, and the tree's
// memory, which hands most blocks back at once and keeps the tiny ones on a
// list. Both take everything from an upstream resource that counts here.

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

// The first blocks come from the buffer inside the memory; past it, a freed
// tiny block is handed out again and other blocks go back upstream at once.
void tree_memory_reuses_tiny_blocks_and_hands_back_the_rest() {
  CountingMemory upstream;
  {
    quillform::TreeMemory memory(&upstream);
    std::vector<void*> in_buffer;
    while (upstream.allocations == 0) in_buffer.push_back(memory.allocate(48, 8));
    CHECK(in_buffer.size() > 40);
    const long long after_buffer = upstream.allocations;
    void* tiny = memory.allocate(quillform::TreeMemory::kTinyBlock, 8);
    CHECK(aligned(tiny, 8));
    memory.deallocate(tiny, quillform::TreeMemory::kTinyBlock, 8);
    CHECK(memory.allocate(quillform::TreeMemory::kTinyBlock, 8) == tiny);
    const long long held = upstream.outstanding;
    void* larger = memory.allocate(200, 8);
    CHECK(upstream.outstanding > held);
    memory.deallocate(larger, 200, 8);
    CHECK(upstream.outstanding == held);
    // Tiny blocks share a chunk: a thousand of them take far fewer.
    for (int k = 0; k < 1000; ++k) (void)memory.allocate(8, 8);
    CHECK(upstream.allocations - after_buffer < 100);
    for (void* block : in_buffer) memory.deallocate(block, 48, 8);
  }
  CHECK(upstream.outstanding == 0);
}

}  // namespace

void run_memory_tests() {
  call_memory_cuts_small_blocks_and_passes_large_ones_through();
  call_memory_passes_a_refusal_through();
  tree_memory_reuses_tiny_blocks_and_hands_back_the_rest();
}
