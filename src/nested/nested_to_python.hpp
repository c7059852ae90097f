#pragma once
// The Python form of a nested tree: dict, list, str and None.

#include "decode/interruptions.hpp"
#include "nested/form_value.hpp"
#include "python/owned_ref.hpp"
#include "python/result.hpp"

namespace quillform {

// A new object for `value`, or the Python error that stopped its making,
// with everything made so far released. An object the interpreter does not
// create abandons the call (see lib/created.hpp). Dicts hold the map's entries in map order,
// lists the elements in index order. Nesting is followed with a stack of its
// own, not with a native frame per level.
//
// The tree is released as it is converted, each container as soon as its
// Python object is complete, so that the native tree and its Python form do
// not both live whole at the end: `value` is left Null, or, when the
// conversion is abandoned, partly released (its owner releases the rest).
//
// Counts the objects made and the bytes of their texts as work, each once
// it is stored, when every list and dict made is whole.
Result<OwnedRef> to_python(FormValue&& value, Interruptions& interruptions);

}  // namespace quillform
