#pragma once
// The memory resource of the module build: native allocations of the core go
// through the interpreter's allocator, so tracemalloc and the interpreter's
// allocation-failure hooks see them. A refused allocation throws
// std::bad_alloc, which abandons the call and is raised as MemoryError.

#include "memory/memory_resource.hpp"
namespace quillform {

// Must be used with the interpreter lock held.
MemoryResource* python_memory();

}  // namespace quillform
