#include "lib/created.hpp"

namespace quillform {

void object_not_created() {
  // Typically a MemoryError: reported here, since the failure that is raised
  // is the internal one.
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  throw InternalFailure("PyObject pointer is null");
}

}  // namespace quillform
