#pragma once
// What the native test programs share: a check that counts instead of
// stopping, a memory resource that counts what goes through it, and the
// character count of UTF-8 text.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "memory/memory_resource.hpp"

namespace native_check {

inline int passed = 0;
inline int failed = 0;

inline void check(bool condition, const char* what, int line) {
  if (condition) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED line %d: %s\n", line, what);
  }
}

// The closing line that CI reads, and the exit status.
inline int report() {
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

// Counts the allocations made through it and the bytes still held.
class CountingMemory final : public quillform::MemoryResource {
 public:
  long long allocations = 0;
  long long outstanding = 0;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    ++allocations;
    outstanding += static_cast<long long>(bytes);
    return quillform::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) override {
    outstanding -= static_cast<long long>(bytes);
    quillform::new_delete_resource()->deallocate(memory, bytes, alignment);
  }
  bool do_is_equal(const quillform::MemoryResource& other) const noexcept override {
    return this == &other;
  }
};

// The characters that start in `bytes`: those that are no continuation.
inline std::size_t characters_of(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

}  // namespace native_check

#define CHECK(condition) ::native_check::check((condition), #condition, __LINE__)
