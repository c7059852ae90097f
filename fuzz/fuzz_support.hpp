#pragma once
// Shared pieces of the fuzz targets: a failure that aborts with a message, a
// memory resource that counts (and can refuse) what the core allocates, a
// watch that catches any allocation of the core that bypasses the resource it
// was given, and an independent UTF-8 check.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "memory/memory_resource.hpp"

namespace quillform::fuzz {

// Reports a broken invariant and aborts, which the fuzzer records as a crash.
[[noreturn]] void fail(const char* what, const char* file, int line);

#define FUZZ_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::quillform::fuzz::fail(#condition, __FILE__, __LINE__))

// The core's allocator in the fuzz targets. It takes memory straight from
// malloc (so it never counts as an escaped allocation), keeps count of blocks
// and bytes still held, and can be told to refuse the n-th allocation with
// std::bad_alloc, as the interpreter's allocator does when memory runs out.
class CountingMemory final : public quillform::MemoryResource {
 public:
  std::size_t allocations() const { return allocations_; }
  std::size_t outstanding_blocks() const { return outstanding_blocks_; }
  std::size_t outstanding_bytes() const { return outstanding_bytes_; }

  // Allocation number `n` (counted from 0 from now on) throws std::bad_alloc;
  // every later one succeeds again.
  void refuse_allocation(std::size_t n) {
    refuse_at_ = allocations_ + n;
    refusing_ = true;
  }
  bool refused() const { return refused_; }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const quillform::MemoryResource& other) const noexcept override {
    return this == &other;
  }

  std::size_t allocations_ = 0;
  std::size_t outstanding_blocks_ = 0;
  std::size_t outstanding_bytes_ = 0;
  std::size_t refuse_at_ = 0;
  bool refusing_ = false;
  bool refused_ = false;
};

// While a watch is alive on this thread, every heap allocation made other
// than through a CountingMemory is counted: the core must allocate only
// through the resource it is handed. The C++ runtime's allocation of a
// thrown exception counts too (with the sanitizers' hooks), except for the
// std::bad_alloc that a CountingMemory throws.
class EscapeWatch {
 public:
  EscapeWatch();
  ~EscapeWatch();
  EscapeWatch(const EscapeWatch&) = delete;
  EscapeWatch& operator=(const EscapeWatch&) = delete;

  std::size_t escaped() const;

 private:
  std::size_t start_;
};

// Suspends the counting of an EscapeWatch (the fuzz target's own allocations,
// the runtime's allocation of a thrown exception).
class Unwatched {
 public:
  Unwatched();
  ~Unwatched();
  Unwatched(const Unwatched&) = delete;
  Unwatched& operator=(const Unwatched&) = delete;
};

// Called by the allocation hooks of the build (sanitizer hooks or a replaced
// operator new).
void note_heap_allocation();

// True when `bytes` is well-formed UTF-8. Written from the table of
// well-formed byte sequences alone, independently of the decoder's code.
bool well_formed_utf8(std::string_view bytes);

// True when `part` lies entirely inside `whole`. An empty part points at
// nothing that could be read, so it passes wherever it points.
inline bool lies_inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  const auto begin = reinterpret_cast<std::uintptr_t>(whole.data());
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  return at >= begin && at + part.size() <= begin + whole.size();
}

// Installs the allocation hooks once. A core container that was not handed a
// resource needs no watch here: its allocator cannot be made without one.
void install_once();

}  // namespace quillform::fuzz

namespace quillform::fuzz {

// Runs `work` (given a fresh CountingMemory) once as it is, then once more
// with one of the allocations it made refused, picked from the input. The
// refusal must come out of `work` as std::bad_alloc, and both runs must hand
// back every byte they took.
template <class Work>
void run_with_one_refusal(std::string_view input, const Work& work) {
  std::size_t allocations = 0;
  {
    CountingMemory memory;
    work(memory);
    FUZZ_REQUIRE(memory.outstanding_blocks() == 0);
    FUZZ_REQUIRE(memory.outstanding_bytes() == 0);
    allocations = memory.allocations();
  }
  if (allocations == 0) return;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the input
  for (const char c : input) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  CountingMemory memory;
  memory.refuse_allocation(hash % allocations);
  bool passed_up = false;
  try {
    work(memory);
  } catch (const std::bad_alloc&) {
    passed_up = true;
  }
  FUZZ_REQUIRE(memory.refused());
  FUZZ_REQUIRE(passed_up);
  FUZZ_REQUIRE(memory.outstanding_blocks() == 0);
  FUZZ_REQUIRE(memory.outstanding_bytes() == 0);
}

}  // namespace quillform::fuzz
