#pragma once
// The last pass over the nested tree: empty strings become Null, so that an
// empty form field comes out as None.

#include <utility>

#include "decode/interruptions.hpp"
#include "nested/form_value.hpp"

namespace quillform {

// Consumes `value` and returns it finalized:
// - an empty String becomes Null; Null and other Strings stay;
// - an Array has its direct elements finalized in place, one level only:
//   empty String elements become Null, and nothing inside an element is
//   visited;
// - an Object keeps its map, with the same keys in the same order, and has
//   each value finalized in full by these same rules, in place: the pass
//   allocates only its work list.
// Nesting is followed with a work list, not with a stack frame per level.
// Counts each node visited as work.
FormValue finalize_value(FormValue value, Interruptions& interruptions);

// The same, never stopped.
inline FormValue finalize_value(FormValue value) {
  Interruptions none;
  return finalize_value(std::move(value), none);
}

}  // namespace quillform
