#include "lib/tree_memory.hpp"

#include <cstdint>

namespace quillform {

bool TreeMemory::in_buffer(const void* block) const {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer_);
  return address - begin < sizeof buffer_;
}

void* TreeMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (alignment <= alignof(std::max_align_t)) {
    const auto used = static_cast<std::size_t>(next_ - buffer_);
    const std::size_t start = (used + alignment - 1) & ~(alignment - 1);
    if (start <= sizeof buffer_ && bytes <= sizeof buffer_ - start) {
      next_ = buffer_ + start + bytes;
      return buffer_ + start;
    }
  }
  return upstream_->allocate(bytes, alignment);
}

void TreeMemory::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  if (!in_buffer(block)) {
    upstream_->deallocate(block, bytes, alignment);
    return;
  }
  // A block of the buffer is taken back only when it is the latest one cut;
  // the buffer is small, and the others stay until the call's end.
  if (static_cast<char*>(block) + bytes == next_) next_ = static_cast<char*>(block);
}

}  // namespace quillform
