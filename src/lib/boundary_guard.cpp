#include "lib/boundary_guard.hpp"

#include <cstdio>
#include <cstdlib>

#include "arguments/internal_failure_exception.hpp"

namespace quillform {
namespace {

[[noreturn]] void end_process() noexcept {
  std::fputs("quillform: an uncaught failure reached the module boundary\n", stderr);
  std::fflush(stderr);
  std::abort();
}

// Making the internal-failure exception takes a new type (the first time)
// and a str. The interpreter refuses them only when it is out of memory, and
// a server must not die of that: the call ends with MemoryError, which needs
// no allocation of its own.
void out_of_memory() noexcept {
  PyErr_Clear();
  PyErr_NoMemory();
}

}  // namespace

void set_exception_for_current_failure() noexcept {
  try {
    try {
      throw;
    } catch (const PendingException&) {
      // Raised as the interpreter set it; should anything on the way out
      // have cleared it, that is the module's fault.
      if (!PyErr_Occurred()) set_internal_failure("the interpreter's exception was lost on the way out");
    } catch (const InternalFailure& failure) {
      set_internal_failure(failure.what());
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    } catch (const std::exception& failure) {
      set_internal_failure(failure.what());
    } catch (...) {
      set_internal_failure({});
    }
  } catch (const InternalFailure&) {
    out_of_memory();
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (...) {
    end_process();
  }
}

}  // namespace quillform
