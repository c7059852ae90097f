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
  // A block's values come first and its header after them, so that the end
  // of the last block's room is where its header is: the list keeps only
  // where the next value goes and that end, and adding a value compares the
  // two. Every block but the last is full.
  struct Block {
    Block* next;
    std::size_t capacity;
    // The values in the blocks before this one.
    std::size_t before;
    Text* values() { return reinterpret_cast<Text*>(this) - capacity; }
    const Text* values() const { return reinterpret_cast<const Text*>(this) - capacity; }
  };
  static_assert(sizeof(Text) % alignof(Block) == 0 && alignof(Text) >= alignof(Block));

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
    Iterator(const Text* at, const Text* stop, const Block* next, const Text* last_stop)
        : at_(at), stop_(stop), next_(next), last_stop_(last_stop) {}
    // Moves to the first value of `block`, or to the end when there is none.
    // Blocks are never empty: each is made for the value about to be stored.
    void enter(const Block* block) {
      if (block == nullptr) {
        *this = Iterator();
        return;
      }
      at_ = block->values();
      stop_ = block->next == nullptr ? last_stop_ : at_ + block->capacity;
      next_ = block->next;
    }

    const Text* at_ = nullptr;
    const Text* stop_ = nullptr;
    const Block* next_ = nullptr;
    // Where the values of the last block end.
    const Text* last_stop_ = nullptr;
  };

  Iterator begin() const { return Iterator(&first_, &first_ + 1, head_, next_); }
  Iterator end() const { return Iterator(); }
  std::size_t size() const {
    if (head_ == nullptr) return 1;
    const Block* const last = reinterpret_cast<const Block*>(limit_);
    return 1 + last->before + static_cast<std::size_t>(next_ - last->values());
  }
  bool empty() const { return false; }
  const Text& front() const { return first_; }
  // The value at `at`, found by walking the blocks: for checks, not for
  // loops over the values.
  const Text& operator[](std::size_t at) const;

  // Adds a value at the end; on failure (std::bad_alloc) the list is unchanged.
  void push_back(Text value, MemoryResource* memory) {
    if (next_ == limit_) add_block(memory);
    *next_++ = value;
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
  static constexpr std::size_t block_bytes(std::size_t capacity) { return capacity * sizeof(Text) + sizeof(Block); }

  static constexpr std::size_t kFirstBlock = 4;
  static constexpr std::size_t kLargestBlock = std::size_t{1} << 16;

  Text first_;
  Block* head_ = nullptr;
  // Where the next value goes, and the end of the last block's room (its
  // header); both null before the first block.
  Text* next_ = nullptr;
  Text* limit_ = nullptr;
};

}  // namespace quillform
