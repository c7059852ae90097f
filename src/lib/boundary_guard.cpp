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

}  // namespace

void set_exception_for_current_failure() noexcept {
  try {
    try {
      throw;
    } catch (const InternalFailure& failure) {
      set_internal_failure(failure.what());
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    } catch (const std::exception& failure) {
      set_internal_failure(failure.what());
    } catch (...) {
      set_internal_failure({});
    }
  } catch (...) {
    end_process();
  }
}

}  // namespace quillform
