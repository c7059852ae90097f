#pragma once
// Checks the result of an interpreter call that creates an object. A null
// result abandons the call: with the interpreter's exception (in practice
// MemoryError) when it has set one, which the entry point raises; as an
// internal failure when it has set none.

#include "memory/internal_failure.hpp"
#include "python/owned_ref.hpp"
#include "python/pending_exception.hpp"

namespace quillform {

[[noreturn]] void object_not_created();

inline OwnedRef created(PyObject* object) {
  if (object == nullptr) object_not_created();
  return OwnedRef::steal(object);
}

}  // namespace quillform
