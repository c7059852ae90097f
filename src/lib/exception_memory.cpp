// Where libc++abi allocates exception objects, for a module that carries its
// own copy of libc++ and libc++abi (linked statically on glibc, see
// CMakeLists.txt).
//
// A throw allocates its exception object, with the runtime's header in
// front, from malloc; when malloc fails, as it does when the process runs
// out of memory, the runtime takes a block from an emergency heap, so that
// std::bad_alloc itself can still be thrown. libc++abi's heap is 512 bytes,
// and older releases (Debian 12's libc++abi 14 among them) cut blocks from
// it aligned to four bytes only, while the header needs sixteen: once any
// other block is taken (a thread's exception state, a second live
// exception, as when a refusal is thrown again with its key), the next
// exception is misaligned and the unwinder's aligned store into its header
// ends the process with SIGSEGV.
//
// Defined here, these two functions take the place of the runtime's (its
// exception code calls them; the linker then leaves its own heap out). Their
// emergency blocks are aligned for any type, 64 of them, each big enough for
// any exception the module throws, and taken and given back without a lock.
// Only libc++abi calls these names; with libstdc++, whose emergency pool is
// aligned and allocated when the module loads, nothing is defined here.

#if defined(QUILLFORM_OWN_EXCEPTION_MEMORY)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if !defined(_LIBCPP_VERSION)
#error "exception memory is provided here only for libc++abi"
#endif

namespace {

// The alignment the unwinder assumes for an exception's header.
constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kBlocks = 64;

struct alignas(kAlignment) EmergencyBlock {
  unsigned char bytes[kBlockSize];
};

EmergencyBlock blocks[kBlocks];
std::atomic<bool> taken[kBlocks];

void* emergency_block(std::size_t size) noexcept {
  if (size > kBlockSize) return nullptr;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (!taken[i].load(std::memory_order_relaxed) && !taken[i].exchange(true, std::memory_order_acquire)) {
      return blocks[i].bytes;
    }
  }
  return nullptr;
}

// The index of the emergency block at `memory`, or kBlocks if it is none.
std::size_t block_index(const void* memory) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(memory);
  const auto first = reinterpret_cast<std::uintptr_t>(blocks);
  if (address < first || address >= first + sizeof blocks) return kBlocks;
  return (address - first) / kBlockSize;
}

}  // namespace

namespace __cxxabiv1 {

// An exception object of `size` bytes, aligned for its header; null ends
// the process (the runtime calls std::terminate).
void* __aligned_malloc_with_fallback(std::size_t size) {
  if (size == 0) size = 1;
  void* memory = nullptr;
  if (posix_memalign(&memory, kAlignment, size) == 0) return memory;
  return emergency_block(size);
}

void __aligned_free_with_fallback(void* memory) {
  const std::size_t index = block_index(memory);
  if (index < kBlocks) {
    taken[index].store(false, std::memory_order_release);
  } else {
    std::free(memory);
  }
}

}  // namespace __cxxabiv1

#endif  // defined(QUILLFORM_OWN_EXCEPTION_MEMORY)
