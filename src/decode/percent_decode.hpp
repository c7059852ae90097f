#pragma once
// The byte-level work of decoding one component: finding the first byte that
// decoding changes, and turning '+' into spaces and "%XY" escapes into their
// bytes in one pass. Neither allocates; neither looks at UTF-8.

#include <cstddef>

#include "decode/cpu_features.hpp"

namespace quillform {

// Position of the first '+' or of the first '%' that starts a valid escape,
// or `size` when decoding changes nothing.
std::size_t first_change(const char* data, std::size_t size);

// Writes the decoded form of `data` to `out` and returns its length, given
// that the first `first` bytes change nothing. `out` must have room for
// `size` bytes: decoding never lengthens a text.
std::size_t percent_decode(const char* data, std::size_t size, std::size_t first, char* out);

// The same, telling also the largest byte written (0 for none), which
// settles a long text that decodes to ASCII without a look of its own, and
// tells the UTF-8 check which characters it may meet.
struct DecodedBytes {
  std::size_t size;
  unsigned largest;
};
DecodedBytes percent_decode_largest(const char* data, std::size_t size, std::size_t first, char* out);

// The same with the kernels of one level, whatever the length of the text;
// `level` must be one this processor runs. The two above take the kernels
// that the kernel table chose for texts of their length.
std::size_t first_change_with(SimdLevel level, const char* data, std::size_t size);
std::size_t percent_decode_with(SimdLevel level, const char* data, std::size_t size, std::size_t first,
                                char* out);
DecodedBytes percent_decode_largest_with(SimdLevel level, const char* data, std::size_t size, std::size_t first,
                                         char* out);

}  // namespace quillform
