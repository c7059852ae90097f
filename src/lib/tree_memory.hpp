#pragma once
// The native memory of one call's nested tree. Unlike the rest of a call's
// blocks, the tree's are freed one by one long before the call ends: a later
// key that replaces a subtree frees it, and the conversion frees each
// container as soon as its Python object is complete. So they come from the
// upstream resource and go back to it at once, to be used again for the
// next subtree or for the Python objects being made. Only the first few
// blocks, enough for the tree of a typical form, are cut from a small buffer
// inside the object, which spares a small call the upstream allocations.

#include <cstddef>

#include "decode/memory_resource.hpp"

namespace quillform {

class TreeMemory final : public MemoryResource {
 public:
  explicit TreeMemory(MemoryResource* upstream) : upstream_(upstream) {}
  TreeMemory(const TreeMemory&) = delete;
  TreeMemory& operator=(const TreeMemory&) = delete;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const MemoryResource& other) const noexcept override { return this == &other; }

  bool in_buffer(const void* block) const;

  MemoryResource* upstream_;
  char* next_ = buffer_;
  std::size_t left_ = sizeof buffer_;
  alignas(std::max_align_t) char buffer_[4096];
};

}  // namespace quillform
