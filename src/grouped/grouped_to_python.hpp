#pragma once
// The Python form of a grouped map: {key: [value, ...]}, keys in map order.

#include "decode/interruptions.hpp"
#include "grouped/grouped_map.hpp"
#include "python/owned_ref.hpp"
#include "python/result.hpp"

namespace quillform {

// A new dict, or the Python error that stopped its making. An object the
// interpreter does not create abandons the call (see lib/created.hpp).
// Counts the objects made and the bytes of their texts as work, between
// keys, when the dict and every list in it are whole.
Result<OwnedRef> to_python(const GroupedMap& map, Interruptions& interruptions);

}  // namespace quillform
