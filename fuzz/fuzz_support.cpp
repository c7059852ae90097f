/*
 * Counts heap allocations that bypass the memory resource under test and aborts on a broken
 * invariant. The sanitizer's malloc hook, once installed, reports each allocation to a per-thread
 * counter, which advances only while a watch is alive and no suspension is. The counting resource
 * suspends that counter around its own allocations and keeps a balance of blocks and bytes, so a
 * caller can check that both return to zero.
 */
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLFORM_FUZZ_ALLOCATOR_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLFORM_FUZZ_ALLOCATOR_HOOKS 1
#endif

#if defined(QUILLFORM_FUZZ_ALLOCATOR_HOOKS)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// Some g++ installations ship the sanitizer runtimes without their interface
// headers. The one function used here, as the runtime defines it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif
#endif

namespace quillform::fuzz {
namespace {

// Depths rather than flags, so that watches and suspensions can nest; one live suspension silences
// every watch on its thread.
thread_local int watches = 0;
thread_local int unwatched = 0;
thread_local std::size_t escapes = 0;

#if defined(QUILLFORM_FUZZ_ALLOCATOR_HOOKS)
void on_malloc(const volatile void*, std::size_t) { note_heap_allocation(); }
void on_free(const volatile void*) {}
#endif

}  // namespace

[[noreturn]] void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "quillform fuzz: invariant broken at %s:%d: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

void* CountingMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  // Lives until the function is left, so it also covers the runtime's allocation for the exception
  // thrown below.
  const Unwatched own_allocation;
  const std::size_t number = allocations_++;
  if (refusing_ && number == refuse_at_) {
    // Disarmed before throwing, so exactly one allocation fails. The refused one has already used
    // up its number.
    refusing_ = false;
    refused_ = true;
    throw std::bad_alloc();
  }
  // Over-aligned blocks through the aligned operator new, which every C
  // library has (Windows has no aligned_alloc) and which throws itself.
  void* memory = alignment > alignof(std::max_align_t) ? ::operator new(bytes, std::align_val_t{alignment})
                                                       : std::malloc(bytes == 0 ? 1 : bytes);
  // An empty request asked malloc for one byte, since malloc(0) may return null; null here
  // therefore means failure.
  if (memory == nullptr) throw std::bad_alloc();
  ++outstanding_blocks_;
  outstanding_bytes_ += bytes;
  return memory;
}

void CountingMemory::do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) {
  FUZZ_REQUIRE(outstanding_blocks_ > 0);
  FUZZ_REQUIRE(outstanding_bytes_ >= bytes);
  --outstanding_blocks_;
  outstanding_bytes_ -= bytes;
  // Must be the same test as in do_allocate, or a block would go back to the wrong allocator.
  if (alignment > alignof(std::max_align_t)) {
    ::operator delete(memory, std::align_val_t{alignment});
  } else {
    std::free(memory);
  }
}

// The total is never reset; each watch subtracts the value it started from.
EscapeWatch::EscapeWatch() : start_(escapes) { ++watches; }
EscapeWatch::~EscapeWatch() { --watches; }
std::size_t EscapeWatch::escaped() const { return escapes - start_; }

Unwatched::Unwatched() { ++unwatched; }
Unwatched::~Unwatched() { --unwatched; }

void note_heap_allocation() {
  if (watches > 0 && unwatched == 0) ++escapes;
}

bool well_formed_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length;
    char32_t code;
    char32_t smallest;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
      return false;
    }
    // Cannot wrap, as at is below the size here.
    if (bytes.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past the last code point: C0 80 gives 0, below
    // 0x80, and ED A0 80 gives 0xD800.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

void install_once() {
  // The static's initializer runs once, however many inputs call this.
  static const bool installed = [] {
#if defined(QUILLFORM_FUZZ_ALLOCATOR_HOOKS)
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace quillform::fuzz
