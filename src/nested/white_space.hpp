#pragma once
// Trimming of White_Space: the 25 code points of the Unicode property,
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. No others: U+001C..U+001F, U+180E,
// U+200B and U+FEFF are kept.

#include <string_view>

namespace quillform {

// `text` (valid UTF-8) without its leading and trailing White_Space
// characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillform
