#include "grouped/grouped_to_python.hpp"

#include "lib/created.hpp"
#include "lib/python_text.hpp"

namespace quillform {

Result<OwnedRef> to_python(const GroupedMap& map) {
  OwnedRef dict = created(PyDict_New());
  for (const GroupedEntry& entry : map.entries()) {
    OwnedRef list = created(PyList_New(0));
    for (const Text& value : entry.values) {
      OwnedRef item = text_to_python(value);
      if (PyList_Append(list.get(), item.get()) < 0) return PythonError::fetch();
    }
    OwnedRef key = text_to_python(entry.key);
    if (PyDict_SetItem(dict.get(), key.get(), list.get()) < 0) return PythonError::fetch();
  }
  return dict;
}

}  // namespace quillform
