#pragma once
// Decoding of short keys and values that decode to ASCII. Form keys are
// mostly short and their escapes are brackets and punctuation:
// "items%5B0%5D%5Bname%5D" has an escape every few bytes; short values are
// mostly a few words joined by '+' ("river+stone"). The general decoder
// pays for each block of sixteen, for its kernel choice and for a loop over
// the bytes of a short tail more than such a text's bytes cost. Here the
// text's '%' and '+' are found at once, each escape is written in place,
// and the plain bytes after it are copied in one block.

#include <cstddef>
#include <optional>
#include <string_view>

#include "decode/text.hpp"
#include "decode/text_store.hpp"

namespace quillform {

// The longest text decoded here.
inline constexpr std::size_t kShortTextLength = 64;
// How far from the start of a text the decoder may read, past its end:
// twice the blocks of sixteen that hold the text (64 bytes for a text of up
// to 32, 96 up to 48, 128 for a longer one).
inline constexpr std::size_t kShortTextReach = 2 * kShortTextLength;

// The decoded text of `raw`, written to `store`, when `raw` is at most
// kShortTextLength bytes long, holds no byte outside ASCII, has a '+' or a
// '%', and each '%' starts an escape of an ASCII byte; nothing otherwise. The
// bytes up to `readable_end` may be read: a text that has fewer of them from
// its start than the decoder reads (null: none) is first copied.
// Always nothing on targets without byte blocks.
std::optional<Text> decode_short_ascii(std::string_view raw, const char* readable_end, TextStore& store);

}  // namespace quillform
