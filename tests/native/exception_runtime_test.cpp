// The C++ runtime that the module carries on glibc, linked here the same way
// (CMakeLists.txt): a thread's first exceptions while malloc fails, as they
// are when a call runs out of memory, must be thrown and caught, each object
// aligned as its type and the runtime's header in front of it require. The
// runtime then takes its per-thread state and the exception objects from
// what it holds for that case (src/lib/exception_state.cpp,
// src/lib/exception_memory.cpp), not from the heap.
//
// The thread lowers the address-space limit to what the process has mapped
// and allocates until malloc fails; then a refusal is thrown, and inside its
// handler another, nested as a refusal thrown again with its key is.

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

long mapped_bytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmSize:", 7) == 0) kib = std::atol(line + 7);
  }
  std::fclose(status);
  return kib * 1024;
}

struct Refusal {
  int depth;
};

bool aligned(const void* object) {
  return reinterpret_cast<std::uintptr_t>(object) % alignof(std::max_align_t) == 0;
}

struct Outcome {
  bool malloc_failed = false;
  int deepest = 0;
  bool all_aligned = true;
};

// Throws refusals nested `depth` deep, each inside the handler of the one
// before, and records the deepest one caught.
void throw_nested(int depth, int at, Outcome& outcome) {
  try {
    throw Refusal{at};
  } catch (const Refusal& refusal) {
    outcome.all_aligned = outcome.all_aligned && aligned(&refusal);
    outcome.deepest = refusal.depth;
    if (at < depth) throw_nested(depth, at + 1, outcome);
  }
}

// Called through a volatile pointer, so that the compiler cannot assume
// that an allocation succeeds.
void* (*volatile allocate)(std::size_t) = std::malloc;

Outcome under_exhausted_memory(int depth) {
  Outcome outcome;
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  const rlimit restored = limit;
  limit.rlim_cur = static_cast<rlim_t>(mapped_bytes());
  setrlimit(RLIMIT_AS, &limit);
  // The blocks held form a chain through their first word, which needs no
  // memory beside them.
  void* held = nullptr;
  while (void* block = allocate(64)) {
    *static_cast<void**>(block) = held;
    held = block;
  }
  outcome.malloc_failed = allocate(64) == nullptr;
  throw_nested(depth, 1, outcome);
  setrlimit(RLIMIT_AS, &restored);
  while (held != nullptr) {
    void* next = *static_cast<void**>(held);
    std::free(held);
    held = next;
  }
  return outcome;
}

}  // namespace

int main() {
  int failed = 0;
  for (const int depth : {1, 2, 3}) {
    Outcome outcome;
    std::thread thread([&] { outcome = under_exhausted_memory(depth); });
    thread.join();
    const bool right = outcome.malloc_failed && outcome.deepest == depth && outcome.all_aligned;
    if (!right) {
      ++failed;
      std::printf("FAILED depth %d: malloc failed %d, deepest caught %d, all aligned %d\n", depth,
                  outcome.malloc_failed, outcome.deepest, outcome.all_aligned);
    }
  }
  std::printf("%d passed, %d failed\n", 3 - failed, failed);
  return failed == 0 ? 0 : 1;
}
