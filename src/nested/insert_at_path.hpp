#pragma once
// Storing one key's leaf at its path in the nested tree.

#include <memory_resource>

#include "nested/form_value.hpp"
#include "nested/key_path.hpp"
#include "nested/padding_budget.hpp"

namespace quillform {

// Walks `path` from `node` and stores `leaf` at its end. Whatever stands in
// the way is replaced: a Key step turns a node that is not an Object into an
// empty Object, an Index step one that is not an Array into an empty Array.
// A Key step enters member k (appended as Null if missing); an Index step n
// pads the array with Nulls to n + 1 elements and enters element n. The last
// step stores the leaf, replacing what was there in place.
//
// The only refusal is an index whose gaps would overdraw `budget`
// (PaddingLimitExceeded, thrown before the step changes anything). New nodes
// are allocated from `memory`.
void insert_at_path(FormValue& node, const KeyPath& path, FormValue&& leaf, PaddingBudget& budget,
                    std::pmr::memory_resource* memory);

}  // namespace quillform
