#pragma once
// The values of one key, in body order. Nearly every key of a form has a
// single value, so the first is held in the list itself and a key costs no
// allocation for its values; a second value moves them all into a block of
// their own, which then grows geometrically. The list is a plain value: its
// block belongs to the map that holds it, which releases it.

#include <cstddef>

#include "decode/memory_resource.hpp"
#include "decode/text.hpp"

namespace quillform {

class ValueList {
 public:
  explicit ValueList(Text first) : one_(first) {}

  const Text* begin() const { return many_ != nullptr ? many_ : &one_; }
  const Text* end() const { return begin() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Text& front() const { return *begin(); }
  const Text& operator[](std::size_t at) const { return begin()[at]; }

  // Adds a value at the end; on failure (std::bad_alloc) the list is unchanged.
  void push_back(Text value, MemoryResource* memory) {
    if (size_ == capacity_) grow(memory);
    many_[size_++] = value;
  }
  // Hands the block back, if there is one. The list must not be used again.
  void release(MemoryResource* memory);

 private:
  // Moves the values to a block of twice the room (at least four).
  void grow(MemoryResource* memory);

  Text one_;
  Text* many_ = nullptr;
  std::size_t size_ = 1;
  std::size_t capacity_ = 1;
};

}  // namespace quillform
