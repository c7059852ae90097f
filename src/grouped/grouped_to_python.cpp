#include "grouped/grouped_to_python.hpp"

#include <cstddef>

#include "grouped/str_hash.hpp"
#include "python/created.hpp"
#include "python/python_text.hpp"

namespace quillform {
namespace {

// A list of a key's values, made at its final size and filled in place: the
// number of values is known, and a list that grows by appending would be
// reallocated as it grows. Until a slot is filled it holds null, and the
// collector must never meet such a list: a collection, which making an
// object can start (the MemoryError of a refused one too), runs Python
// callbacks that may walk every list it knows of. So the list is kept from
// the collector until it is full. Nothing else knows of it meanwhile, and
// its release skips null slots, so a failure while filling leaves nothing
// behind. (Making the strs first into a buffer of their own does the same
// and costs a pass over the values.) The work of a single value is added
// to `work`; the values of a longer list are counted as they are made, so
// that a key of millions of values can be interrupted too: the hook may run
// Python code, which cannot reach the list while it is kept from the
// collector.
OwnedRef values_to_python(const ValueList& values, std::size_t& work, Interruptions& interruptions) {
  if (values.size() == 1) {
    work += values.front().bytes().size() + Interruptions::kObjectWork;
    OwnedRef value = text_to_python(values.front());
    OwnedRef list = created(PyList_New(1));
    PyList_SET_ITEM(list.get(), 0, value.release());
    return list;
  }
  OwnedRef list = created(PyList_New(static_cast<Py_ssize_t>(values.size())));
  PyObject_GC_UnTrack(list.get());
  Py_ssize_t slot = 0;
  for (const Text& value : values) {
    PyList_SET_ITEM(list.get(), slot++, text_to_python(value).release());
    interruptions.count(value.bytes().size() + Interruptions::kObjectWork);
  }
  PyObject_GC_Track(list.get());
  return list;
}

// The str of an entry's key. An ASCII key whose hash the map kept under the
// interpreter's own str hash gets that hash at once, so that storing it in
// the dict does not hash it again. Keys of one character are the
// interpreter's shared strs and keep their own.
OwnedRef key_to_python(const GroupedEntry& entry, bool hashes_reusable) {
  OwnedRef key = text_to_python(entry.key);
  if (hashes_reusable && entry.key_hash != 0 && entry.key.is_ascii() && entry.key.bytes().size() > 1) {
    set_str_hash(key.get(), entry.key_hash);
  }
  return key;
}

}  // namespace

// The dict grows as keys are stored: the interpreter offers no presized
// dict in its public interface.
Result<OwnedRef> to_python(const GroupedMap& map, Interruptions& interruptions) {
  OwnedRef dict = created(PyDict_New());
  const bool hashes_reusable = map.key_hash_function() != nullptr && map.key_hash_function() == str_hash_function();
  for (const GroupedEntry& entry : map.entries()) {
    std::size_t work = entry.key.bytes().size();
    OwnedRef list = values_to_python(entry.values, work, interruptions);
    OwnedRef key = key_to_python(entry, hashes_reusable);
    if (PyDict_SetItem(dict.get(), key.get(), list.get()) < 0) return PythonError::fetch();
    interruptions.count(work + 2 * Interruptions::kObjectWork);
  }
  return dict;
}

}  // namespace quillform
