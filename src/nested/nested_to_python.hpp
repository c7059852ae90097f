#pragma once
// The Python form of a nested tree: dict, list, str and None.

#include "lib/owned_ref.hpp"
#include "lib/result.hpp"
#include "nested/form_value.hpp"

namespace quillform {

// A new object for `value` (borrowed, not changed), or the Python error that
// stopped its making, with everything made so far released. An object the
// interpreter does not create is an internal failure. Dicts hold the map's
// entries in map order, lists the elements in index order. Nesting is
// followed with a stack of its own, not with a native frame per level.
Result<OwnedRef> to_python(const FormValue& value);

}  // namespace quillform
