// The C++ runtime's per-thread exception state, for a module that carries its
// own copy of the runtime (linked statically on glibc, see CMakeLists.txt):
// libstdc++ with GCC, libc++ with its ABI library libc++abi with clang.
//
// Every throw and catch reaches this state through __cxa_get_globals. The
// runtimes' own definitions keep it where a thread's first exception under
// memory pressure cannot get it. libstdc++ keeps it in thread-local storage
// of the dynamic model: in a library loaded with dlopen, glibc allocates
// that storage for a thread only when the thread first touches it, inside
// __tls_get_addr, and when that allocation fails it ends the process, with
// no way to report the failure. libc++abi allocates it with calloc on the
// thread's first exception and, when calloc fails, cuts it from the small
// emergency heap that exceptions are allocated from when malloc fails; an
// older libc++abi (Debian 12's) cuts those blocks with no regard to
// alignment, so the exception object allocated next is misaligned and the
// unwinder's aligned stores into its header fault (exception_memory.cpp).
// Either way the first exception a thread meets under memory pressure (an
// allocation that fails, a refused body) would kill the process instead of
// becoming a MemoryError or a ValueError.
//
// Defined here, in this module's own object, these two functions take the
// place of the runtime's (the linker then leaves its definitions out) and keep
// the state in initial-exec thread-local storage. That marks the module
// STATIC_TLS: glibc places its whole thread-local block in the static area at
// dlopen for the threads that exist, and at thread creation for later ones,
// where a failure is reported by the thread's creation. No thread-local block
// is then allocated lazily, and nothing is allocated on a thread's first
// exception.
//
// Only glibc is handled so: musl allocates every thread's block at dlopen
// and at thread creation, and on other systems (macOS with its libc++) the
// module links the system's C++ runtime as usual. This file defines nothing
// there.

#if defined(QUILLFORM_OWN_EXCEPTION_STATE)

// <cstdlib> brings the C library's and the runtime's marks.
#include <cstdlib>

#include "platform/compiler.hpp"

#if !defined(__GLIBC__) || !(defined(__GLIBCXX__) || defined(_LIBCPP_VERSION))
#error "the exception state is kept here only for libstdc++ or libc++ on glibc"
#endif

namespace __cxxabiv1 {
// The runtime's type, opaque here (libc++abi's public header does not
// declare it).
struct __cxa_eh_globals;
}  // namespace __cxxabiv1

namespace {

// The runtime's state is a pointer to the innermost caught exception and a
// count of uncaught ones (16 bytes on 64-bit targets; ARM's exception model
// adds a pointer), in both runtimes. Room for four pointers covers every
// layout, and zero-initialised is what the runtime expects of a thread's
// fresh state.
struct alignas(void*) ExceptionState {
  unsigned char bytes[4 * sizeof(void*)];
};

static_assert(sizeof(ExceptionState) >= sizeof(void*) + sizeof(unsigned int) + sizeof(void*));

// Constant-initialised and trivially destructible: accessed directly from
// the thread pointer, with no initialisation guard or exit handler.
constinit thread_local ExceptionState state QUILLFORM_INITIAL_EXEC_TLS = {};

}  // namespace

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
  return reinterpret_cast<__cxa_eh_globals*>(&state);
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept {
  return reinterpret_cast<__cxa_eh_globals*>(&state);
}

}  // namespace __cxxabiv1

#endif  // defined(QUILLFORM_OWN_EXCEPTION_STATE)
