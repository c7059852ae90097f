#pragma once
// Checks the result of an interpreter call that creates an object. A null
// result is an internal failure: the pending exception, if any, is reported
// as unraisable (which clears it) and the call is abandoned.

#include "lib/internal_failure.hpp"
#include "lib/owned_ref.hpp"

namespace quillform {

[[noreturn]] void object_not_created();

inline OwnedRef created(PyObject* object) {
  if (object == nullptr) object_not_created();
  return OwnedRef::steal(object);
}

}  // namespace quillform
