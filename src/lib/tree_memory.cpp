#include "lib/tree_memory.hpp"

#include <cstdint>

namespace quillform {

bool TreeMemory::in_buffer(const void* block) const {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer_);
  return address - begin < sizeof buffer_;
}

void* TreeMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  // Blocks of the buffer are cut at multiples of the strictest fundamental
  // alignment, so that the check for room is one comparison.
  constexpr std::size_t kStep = alignof(std::max_align_t);
  const std::size_t rounded = (bytes + kStep - 1) & ~(kStep - 1);
  if (rounded <= left_ && rounded >= bytes && alignment <= kStep) {
    void* block = next_;
    next_ += rounded;
    left_ -= rounded;
    return block;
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
  constexpr std::size_t kStep = alignof(std::max_align_t);
  const std::size_t rounded = (bytes + kStep - 1) & ~(kStep - 1);
  if (static_cast<char*>(block) + rounded == next_) {
    next_ = static_cast<char*>(block);
    left_ += rounded;
  }
}

}  // namespace quillform
