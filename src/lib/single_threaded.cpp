// The C library's "is this process single-threaded" flag, for the copy of the
// C++ runtime that the module carries on glibc (see CMakeLists.txt).
//
// The runtime reads glibc's __libc_single_threaded, when the C library it was
// built against has it, to skip atomic operations (reference counts of
// exception messages, static-local guards) while the process has one thread.
// That variable exists only since glibc 2.32, so a reference to it would keep
// the module off every older system. Defined here, hidden, the runtime's
// references bind to this copy instead, which stays 0: "more than one thread,
// use atomics", always correct, and what the runtime does on an older glibc.

#if defined(QUILLFORM_OWN_EXCEPTION_STATE)

extern "C" {
// Read by the runtime, never written: the process may have threads.
char __libc_single_threaded = 0;  // NOLINT(bugprone-reserved-identifier)
}

#endif
