/*
 * Adapts PyMem_Malloc and PyMem_Free to the core's MemoryResource interface through one stateless,
 * shared instance.
 */
#include "python/python_memory.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <new>

namespace quillform {
namespace {

class PythonMemoryResource final : public MemoryResource {
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    // The interpreter's allocator aligns for any fundamental type.
    if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();
    // A request for zero bytes still yields a non-null pointer, so null here means failure alone.
    void* memory = PyMem_Malloc(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  void do_deallocate(void* memory, std::size_t, std::size_t) override { PyMem_Free(memory); }
  // Identity suffices: the only instance is the static in python_memory().
  bool do_is_equal(const MemoryResource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

MemoryResource* python_memory() {
  // Built on the first call; callers share it and must not delete it.
  static PythonMemoryResource resource;
  return &resource;
}

}  // namespace quillform
