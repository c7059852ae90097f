#pragma once
// The values of one key, in body order. Nearly every key of a form has a
// single value, so the first is held in the list itself and a key costs no
// allocation for its values. Later values go into a chain of blocks, each
// twice the room of the one before: a value, once stored, is never moved, so
// a key with many values costs no copying as its list grows. The list is a
// plain value: its blocks belong to the map that holds it, which releases
// them.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "decode/text.hpp"
#include "memory/memory_resource.hpp"

namespace quillform {

class ValueList {
  // A block's header; its values follow it.
  struct Block {
    Block* next;
    std::uint32_t capacity;
    std::uint32_t used;
    Text* values() { return reinterpret_cast<Text*>(this + 1); }
    const Text* values() const { return reinterpret_cast<const Text*>(this + 1); }
  };
  static_assert(sizeof(Block) % alignof(Text) == 0);

 public:
  explicit ValueList(Text first) : first_(first) {}

  // Walks the values in order, block by block.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Text;
    using difference_type = std::ptrdiff_t;
    using pointer = const Text*;
    using reference = const Text&;

    Iterator() = default;
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    Iterator& operator++() {
      if (++at_ == stop_) enter(next_);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& left, const Iterator& right) { return left.at_ == right.at_; }

   private:
    friend class ValueList;
    Iterator(const Text* at, const Text* stop, const Block* next) : at_(at), stop_(stop), next_(next) {}
    // Moves to the first value of `block`, or to the end when there is none.
    // Blocks are never empty: each is made for the value about to be stored.
    void enter(const Block* block) {
      if (block == nullptr) {
        *this = Iterator();
        return;
      }
      at_ = block->values();
      stop_ = at_ + block->used;
      next_ = block->next;
    }

    const Text* at_ = nullptr;
    const Text* stop_ = nullptr;
    const Block* next_ = nullptr;
  };

  Iterator begin() const { return Iterator(&first_, &first_ + 1, head_); }
  Iterator end() const { return Iterator(); }
  std::size_t size() const { return size_; }
  bool empty() const { return false; }
  const Text& front() const { return first_; }
  // The value at `at`, found by walking the blocks: for checks, not for
  // loops over the values.
  const Text& operator[](std::size_t at) const;

  // Adds a value at the end; on failure (std::bad_alloc) the list is unchanged.
  void push_back(Text value, MemoryResource* memory) {
    if (tail_ == nullptr || tail_->used == tail_->capacity) add_block(memory);
    tail_->values()[tail_->used++] = value;
    ++size_;
  }
  // Hands the blocks back. The list must not be used again.
  void release(MemoryResource* memory) {
    if (head_ != nullptr) release_blocks(memory);
  }

 private:
  // Appends an empty block of twice the room of the last (at least four
  // values, at most kLargestBlock).
  void add_block(MemoryResource* memory);
  void release_blocks(MemoryResource* memory);

  static constexpr std::uint32_t kFirstBlock = 4;
  static constexpr std::uint32_t kLargestBlock = 1u << 16;

  Text first_;
  Block* head_ = nullptr;
  Block* tail_ = nullptr;
  std::size_t size_ = 1;
};

}  // namespace quillform
