/*
 * Two shared, stateless memory resources: one passes requests to the global operator new and
 * delete, the other refuses every allocation with std::bad_alloc. Callers get plain pointers to
 * them and own neither.
 */
#include "memory/memory_resource.hpp"

#include <cstddef>
#include <new>

namespace quillform {
namespace {

class NewDeleteResource final : public MemoryResource {
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes, std::align_val_t{alignment});
    return ::operator new(bytes);
  }
  // The unsized forms: sized deallocation is off by default in some
  // compilers (clang before 17 needs -fsized-deallocation for it).
  void do_deallocate(void* block, std::size_t, std::size_t alignment) override {
    // The test must match the one in do_allocate, since a block from the aligned operator new has
    // to go to the aligned delete; callers therefore pass the alignment they allocated with.
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(block, std::align_val_t{alignment});
    } else {
      ::operator delete(block);
    }
  }
  bool do_is_equal(const MemoryResource& other) const noexcept override { return this == &other; }
};

class NullResource final : public MemoryResource {
  void* do_allocate(std::size_t, std::size_t) override { throw std::bad_alloc(); }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const MemoryResource& other) const noexcept override { return this == &other; }
};

}  // namespace

MemoryResource* new_delete_resource() noexcept {
  // Made on the first call, which the language keeps thread-safe; do_is_equal compares addresses,
  // so one instance serves all.
  static NewDeleteResource resource;
  return &resource;
}

MemoryResource* null_memory_resource() noexcept {
  static NullResource resource;
  return &resource;
}

}  // namespace quillform
