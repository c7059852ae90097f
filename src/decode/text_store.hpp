#pragma once
// Storage for the decoded texts of one call. Decoding never lengthens a
// text, so each component reserves its raw length at the end of the store,
// decodes into it and keeps only what it wrote. The bytes stay where they
// are until the store is destroyed, which lets every Text be a plain view.
// Chunks come from the memory resource; a text too long for the current
// chunk gets a chunk of its own size. A store may also know a TextLender,
// which long texts ask for room first (see decode_component).

#include <cstddef>
#include <string_view>

#include "decode/text_lender.hpp"
#include "memory/memory_resource.hpp"

namespace quillform {

class TextStore {
 public:
  explicit TextStore(MemoryResource* memory, TextLender* lender = nullptr) : memory_(memory), lender_(lender) {}
  TextStore(TextStore&& other) noexcept;
  TextStore& operator=(TextStore&&) = delete;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  ~TextStore();

  // Room for `size` bytes at the end of the store. It stays writable until
  // the next call of reserve or keep. Inline while the chunk has room: most
  // decoded texts are short, and each reserves and keeps once.
  char* reserve(std::size_t size) {
    if (static_cast<std::size_t>(end_ - cursor_) >= size) return cursor_;
    return reserve_in_new_chunk(size);
  }
  // Ends the last reservation, keeping its first `used` bytes (at most the
  // size reserved), and returns them.
  std::string_view keep(std::size_t used) {
    const std::string_view kept(cursor_, used);
    cursor_ += used;
    return kept;
  }

  // The lender of room for long texts, or null.
  TextLender* lender() const { return lender_; }

 private:
  struct Chunk;

  char* reserve_in_new_chunk(std::size_t size);

  MemoryResource* memory_;
  TextLender* lender_;
  Chunk* last_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_chunk_size_ = kFirstChunkSize;

  static constexpr std::size_t kFirstChunkSize = 1024;
  static constexpr std::size_t kLargestChunkSize = 256 * 1024;
};

}  // namespace quillform
