#pragma once
// The nested tree of a whole body, built from its grouped map.

#include "decode/interruptions.hpp"
#include "grouped/grouped_map.hpp"
#include "memory/memory_resource.hpp"
#include "nested/form_value.hpp"

namespace quillform {

// The root Object: for each entry of `grouped`, in map order, the entry's
// leaf value stored at its key's path. Keys that give the same path are
// stored one after the other, so the later entry's leaf remains.
//
// The tree's keys and Strings view the texts of `grouped`, which must
// outlive the tree.
//
// Throws NestingLimitExceeded, naming the entry's key, when a key's path has
// more than kMaxKeyPathSteps steps (found while its path is read, before
// anything is stored for it), and PaddingLimitExceeded, naming the key, when
// the index steps of the call would pad arrays beyond the budget; whatever
// was built is released by then.
//
// Counts each entry's key, the steps of its path and its values as work.
FormValue build_nested(const GroupedMap& grouped, MemoryResource* memory, Interruptions& interruptions);

// The same, never stopped.
inline FormValue build_nested(const GroupedMap& grouped, MemoryResource* memory) {
  Interruptions none;
  return build_nested(grouped, memory, none);
}

}  // namespace quillform
