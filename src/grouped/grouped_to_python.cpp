#include "grouped/grouped_to_python.hpp"

#include <cstddef>
#include <utility>

#include "grouped/str_hash.hpp"
#include "python/created.hpp"
#include "python/python_text.hpp"

namespace quillform {
namespace {

// A list of a key's values: made empty and grown by appending, as every
// list of the result is, so that it never holds an empty slot (a
// collection, which making any object can start, runs callbacks that may
// walk every list). The work of a single value is added to `work`; the
// values of a longer list are counted as they are made, so that a key of
// millions of values can be interrupted too. A failed append hands back the
// interpreter's error; the list and the value at hand go with their
// references.
Result<OwnedRef> values_to_python(const ValueList& values, std::size_t& work, Interruptions& interruptions) {
  OwnedRef list = created(PyList_New(0));
  if (values.size() == 1) {
    work += values.front().bytes().size() + Interruptions::kObjectWork;
    OwnedRef value = text_to_python(values.front());
    if (PyList_Append(list.get(), value.get()) < 0) return PythonError::fetch();
    return list;
  }
  for (const Text& value : values) {
    OwnedRef item = text_to_python(value);
    if (PyList_Append(list.get(), item.get()) < 0) return PythonError::fetch();
    interruptions.count(value.bytes().size() + Interruptions::kObjectWork);
  }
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
    Result<OwnedRef> list = values_to_python(entry.values, work, interruptions);
    if (!list.ok()) return std::move(list.error());
    OwnedRef key = key_to_python(entry, hashes_reusable);
    if (PyDict_SetItem(dict.get(), key.get(), list.value().get()) < 0) return PythonError::fetch();
    interruptions.count(work + 2 * Interruptions::kObjectWork);
  }
  return dict;
}

}  // namespace quillform
