#pragma once
// The boundary guard of the module's entry points: no C++ exception ever
// crosses into the interpreter. The work's Python error is set as the current
// exception, an exception the interpreter has pending is left to be raised,
// an internal failure becomes the internal-failure exception and exhausted
// native memory a MemoryError. When the interpreter has no memory
// left to make the internal-failure exception, MemoryError stands in for it;
// any other failure while an exception is being set ends the process with a
// fixed message on standard error.

#include <exception>
#include <new>

#include "memory/internal_failure.hpp"
#include "python/owned_ref.hpp"
#include "python/pending_exception.hpp"
#include "python/result.hpp"

namespace quillform {

// Sets the exception for the failure in flight (called from a catch block).
void set_exception_for_current_failure() noexcept;

// Runs `work`, which returns a Result<OwnedRef>, and gives the interpreter
// either a new reference or null with exactly one exception set.
template <class Work>
PyObject* run_guarded(const Work& work) noexcept {
  try {
    Result<OwnedRef> result = work();
    if (result.ok()) return result.value().release();
    std::move(result.error()).restore();
    return nullptr;
  } catch (...) {
    set_exception_for_current_failure();
    return nullptr;
  }
}

}  // namespace quillform
