#include "lib/parse_impl.hpp"

#include "grouped/grouped_map.hpp"
#include "grouped/grouped_to_python.hpp"
#include "lib/created.hpp"
#include "lib/python_memory.hpp"

namespace quillform {

Result<OwnedRef> parse_impl(std::string_view body, bool build_json) {
  std::pmr::memory_resource* memory = python_memory();
  OwnedRef nested;
  OwnedRef grouped;
  {
    const GroupedMap map = group_pairs(body, memory);
    Result<OwnedRef> grouped_result = to_python(map);
    if (!grouped_result.ok()) return std::move(grouped_result.error());
    grouped = std::move(grouped_result.value());
    if (build_json) {
      // The nested builder is not part of this build yet.
      return PythonError::with_message(PyExc_NotImplementedError, "nested output is not available");
    }
    nested = OwnedRef::borrow(Py_None);
  }
  OwnedRef tuple = created(PyTuple_New(2));
  PyTuple_SET_ITEM(tuple.get(), 0, grouped.release());
  PyTuple_SET_ITEM(tuple.get(), 1, nested.release());
  return tuple;
}

}  // namespace quillform
