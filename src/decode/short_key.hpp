#pragma once
// Decoding of short keys that decode to ASCII. Form keys are mostly short
// and their escapes are brackets and punctuation: "items%5B0%5D%5Bname%5D"
// has an escape every few bytes, and the general decoder pays for each
// block of sixteen and for its kernel choice more than the key's bytes
// cost. Here the key's '%' are found at once, each escape is written in
// place, and the plain bytes after it are copied in one block.

#include <cstddef>
#include <optional>
#include <string_view>

#include "decode/text.hpp"
#include "decode/text_store.hpp"

namespace quillform {

// The longest key decoded here.
inline constexpr std::size_t kShortKeyLength = 32;
// How far from the start of a key the decoder reads, past its end.
inline constexpr std::size_t kShortKeyReach = 2 * kShortKeyLength;

// The decoded text of `raw`, written to `store`, when `raw` is at most
// kShortKeyLength bytes long, holds no '+' nor byte outside ASCII, and has
// '%', each of which starts an escape of an ASCII byte; nothing otherwise. The
// bytes up to `readable_end` may be read: a key that has fewer than
// kShortKeyReach of them from its start (null: none) is first copied.
// Always nothing on targets without byte blocks.
std::optional<Text> decode_short_ascii(std::string_view raw, const char* readable_end, TextStore& store);

}  // namespace quillform
