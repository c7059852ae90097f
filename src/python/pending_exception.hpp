#pragma once
// The interpreter has set an exception that ends the call: in practice the
// MemoryError of an object it could not create. Thrown, it unwinds the call
// to the entry point like an internal failure, releasing everything built on
// its way, and the entry point raises the interpreter's exception as it
// stands. Running out of memory is no fault of the module, so it is not
// turned into the internal-failure exception, which ordinary handlers of
// Exception let through.

namespace quillform {

struct PendingException {};

}  // namespace quillform
