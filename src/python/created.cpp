/*
 * Turns a null creation result into a C++ exception.
 */
#include "python/created.hpp"

namespace quillform {

void object_not_created() {
  // The interpreter lock must be held here.
  if (PyErr_Occurred()) throw PendingException();
  throw InternalFailure("PyObject pointer is null");
}

}  // namespace quillform
