#pragma once
// A hash of a key's bytes that the user of a map may supply in place of the
// map's own keyed hash. The module supplies the interpreter's hash of a str's
// data, so that a key's hash, computed once for the index, serves again for
// the str made of it. The index mixes whatever it is given under a key of its
// own (see hash_index.hpp), so the function need not be keyed.

#include <cstddef>
#include <cstdint>

namespace quillform {

using KeyHashFunction = std::uint64_t (*)(const char* bytes, std::size_t size);

}  // namespace quillform
