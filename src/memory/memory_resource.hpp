#pragma once
// Where the core's native memory comes from. Every container and block of the
// core is allocated from a MemoryResource handed in by its caller: the module
// gives the memory of one call, tests and fuzzers give resources that count or
// refuse. The interface is the project's own and lives entirely in headers and
// the core, so the module needs nothing of the C++ runtime beyond operator
// new, exceptions and the containers' inline code.
//
// ResourceAllocator<T> is the allocator of the core's containers. It has no
// default constructor, so a container that is not handed a resource does not
// compile. Like a polymorphic allocator it stays with its container: copying,
// moving or swapping a container never hands the allocator over, and a
// container copied from another uses the other's resource.

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/compiler.hpp"

namespace quillform {

class MemoryResource {
 public:
  MemoryResource() = default;
  MemoryResource(const MemoryResource&) = default;
  MemoryResource& operator=(const MemoryResource&) = default;
  virtual ~MemoryResource() = default;

  // A block of `bytes` aligned to `alignment` (a power of two), or
  // std::bad_alloc; never null, which spares the callers a check.
  [[nodiscard]] QUILLFORM_RETURNS_NONNULL void* allocate(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) {
    return do_allocate(bytes, alignment);
  }
  // Returns a block with the size and alignment it was allocated with.
  void deallocate(void* block, std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) {
    do_deallocate(block, bytes, alignment);
  }
  // Whether blocks of either resource may be returned to the other.
  bool is_equal(const MemoryResource& other) const noexcept { return do_is_equal(other); }
  // Whether every block still allocated goes back when the resource itself
  // goes out of scope. A structure that is abandoned may then be dropped
  // without releasing its blocks one by one.
  bool frees_everything_at_end() const noexcept { return do_frees_everything_at_end(); }

 private:
  virtual void* do_allocate(std::size_t bytes, std::size_t alignment) = 0;
  virtual void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) = 0;
  virtual bool do_is_equal(const MemoryResource& other) const noexcept = 0;
  virtual bool do_frees_everything_at_end() const noexcept { return false; }
};

inline bool operator==(const MemoryResource& a, const MemoryResource& b) noexcept {
  return &a == &b || a.is_equal(b);
}

// Blocks from the global operator new and back to operator delete. For
// native tests, fuzzers and benchmarks; the module does not use it.
MemoryResource* new_delete_resource() noexcept;
// Refuses every allocation with std::bad_alloc: for containers that must stay
// empty.
MemoryResource* null_memory_resource() noexcept;

// Out of line and cold, so that an allocator's size check stays a compare
// and a call where the containers inline it.
[[noreturn]] QUILLFORM_COLD QUILLFORM_NOINLINE inline void throw_bad_array_new_length() { throw std::bad_array_new_length(); }

template <class T>
class ResourceAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;
  using is_always_equal = std::false_type;

  // Implicit, so that a container is made from a resource as `Vector(memory)`.
  ResourceAllocator(MemoryResource* resource) noexcept : resource_(resource) {}  // NOLINT
  template <class U>
  ResourceAllocator(const ResourceAllocator<U>& other) noexcept : resource_(other.resource()) {}  // NOLINT

  [[nodiscard]] QUILLFORM_RETURNS_NONNULL T* allocate(std::size_t n) {
    if (n > max_size()) throw_bad_array_new_length();
    return static_cast<T*>(resource_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* block, std::size_t n) { resource_->deallocate(block, n * sizeof(T), alignof(T)); }
  constexpr std::size_t max_size() const noexcept { return static_cast<std::size_t>(-1) / sizeof(T); }

  ResourceAllocator select_on_container_copy_construction() const noexcept { return *this; }
  MemoryResource* resource() const noexcept { return resource_; }

  template <class U>
  friend bool operator==(const ResourceAllocator& a, const ResourceAllocator<U>& b) noexcept {
    return *a.resource() == *b.resource();
  }

 private:
  MemoryResource* resource_;
};

template <class T>
using ResourceVector = std::vector<T, ResourceAllocator<T>>;
using ResourceString = std::basic_string<char, std::char_traits<char>, ResourceAllocator<char>>;

}  // namespace quillform
