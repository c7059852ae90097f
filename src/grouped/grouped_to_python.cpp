#include "grouped/grouped_to_python.hpp"

#include "lib/created.hpp"
#include "lib/python_text.hpp"

namespace quillform {

// Each list is made at its final size and filled in place: the number of
// values of a key is known, and a list that grows by appending would be
// reallocated as it grows. Until a slot is filled it holds null, which the
// list's release skips, so a failure while filling leaves nothing behind.
// The dict grows as keys are stored: the interpreter offers no presized
// dict in its public interface.
Result<OwnedRef> to_python(const GroupedMap& map) {
  OwnedRef dict = created(PyDict_New());
  for (const GroupedEntry& entry : map.entries()) {
    OwnedRef list = created(PyList_New(static_cast<Py_ssize_t>(entry.values.size())));
    if (entry.values.size() == 1) {
      PyList_SET_ITEM(list.get(), 0, text_to_python(entry.values.front()).release());
    } else {
      Py_ssize_t slot = 0;
      for (const Text& value : entry.values) PyList_SET_ITEM(list.get(), slot++, text_to_python(value).release());
    }
    OwnedRef key = text_to_python(entry.key);
    if (PyDict_SetItem(dict.get(), key.get(), list.get()) < 0) return PythonError::fetch();
  }
  return dict;
}

}  // namespace quillform
