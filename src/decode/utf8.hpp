#pragma once
// UTF-8 validation and repair. `valid_utf8_prefix` is the fast check: it
// reports how many leading bytes form complete, well-formed characters.
// The repair is the simple reference that finishes the job from any point,
// replacing each maximal ill-formed subpart by U+FFFD.

#include <cstddef>
#include <string_view>

#include "decode/utf8_widen.hpp"

namespace quillform {

std::size_t valid_utf8_prefix(std::string_view bytes);

// What one look at a text tells: how many leading bytes are well-formed, and
// whether the whole text is ASCII (which makes it well-formed as well).
struct Utf8Scan {
  std::size_t valid;
  bool ascii;
};
Utf8Scan scan_utf8(std::string_view bytes);

// The same look, measuring the text as it goes: when the whole text is
// well-formed, `shape` is what measure_utf8 gives of it (otherwise it
// means nothing). One pass instead of two, for long texts that the
// conversion would otherwise read again just to measure.
struct Utf8MeasuredScan {
  Utf8Scan scan;
  Utf8Shape shape;
};
Utf8MeasuredScan scan_measure_utf8(std::string_view bytes);

// The same for a text that holds no byte above C3 (which the decoder
// knows of a text it wrote), whose check needs no tables.
Utf8MeasuredScan scan_measure_narrow_utf8(std::string_view bytes);

// Writes the repair of `bytes` to `out`, given that its first `valid` bytes
// are well-formed: each maximal ill-formed subpart becomes U+FFFD. Returns
// the end of what it wrote. A replacement is three bytes and stands for at
// least one, so `out` must have room for three times the input's length.
char* write_repaired(std::string_view bytes, std::size_t valid, char* out);

}  // namespace quillform
