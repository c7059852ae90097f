#include "grouped/value_list.hpp"

#include <cstdint>
#include <cstring>
#include <new>

namespace quillform {

void ValueList::grow(MemoryResource* memory) {
  const std::size_t capacity = capacity_ < 4 ? 4 : capacity_ * 2;
  if (capacity > SIZE_MAX / sizeof(Text)) throw std::bad_alloc();
  auto* const block = static_cast<Text*>(memory->allocate(capacity * sizeof(Text), alignof(Text)));
  // Text is trivially copyable, so the values move by copying their bytes.
  std::memcpy(static_cast<void*>(block), begin(), size_ * sizeof(Text));
  release(memory);
  many_ = block;
  capacity_ = capacity;
}

void ValueList::release(MemoryResource* memory) {
  if (many_ != nullptr) memory->deallocate(many_, capacity_ * sizeof(Text), alignof(Text));
  many_ = nullptr;
}

}  // namespace quillform
