#pragma once
// The interpreter's hash of a str, computed from a key's bytes before the
// str exists, and given to the str when it is made: a dict that stores the
// str then takes the hash from it instead of hashing the key again.
//
// The interpreter hashes a str over its canonical data, so a hash of the
// decoded bytes equals the str's hash only when that data is those very
// bytes: an ASCII str. Any other key goes the ordinary way.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "grouped/key_hash_function.hpp"

namespace quillform {

// Decides once, at import, whether the interpreter's str hash can be taken
// from here: its hash function must be reachable and give exactly what
// hash() gives on a set of probes, and a str's cached hash must sit where
// this build expects it. Safe to call again; the interpreter lock is held.
void choose_str_hash();

// The interpreter's hash of a str whose data is `bytes`, as a function for
// the grouped map; null when choose_str_hash found it unusable.
KeyHashFunction str_hash_function();

// Gives a new ASCII str the hash it would compute itself. Only right after
// making the str, before any other code can see it, and only with the value
// str_hash_function() gives for its data.
inline void set_str_hash(PyObject* str, std::uint64_t hash) {
  reinterpret_cast<PyASCIIObject*>(str)->hash = static_cast<Py_hash_t>(hash);
}

}  // namespace quillform
