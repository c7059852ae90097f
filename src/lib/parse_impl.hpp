#pragma once
// The work of one call of parse once its arguments are converted.

#include <string_view>

#include "python/owned_ref.hpp"
#include "python/result.hpp"

namespace quillform {

// The (grouped, nested) tuple for `body`; nested is None unless `build_json`.
Result<OwnedRef> parse_impl(std::string_view body, bool build_json);

}  // namespace quillform
