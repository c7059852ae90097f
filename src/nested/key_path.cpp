#include "nested/key_path.hpp"

#include <limits>

#include "decode/byte_scan.hpp"
#include "platform/compiler.hpp"

namespace quillform {
namespace {

// The first `byte` in [from, end), or `end`. Field names and bracket
// contents are short as a rule: a plain loop finds the byte before a block
// scan would have started.
inline const char* find_byte(const char* from, const char* end, char byte) {
  if (end - from < 16) {
    while (from != end && *from != byte) ++from;
    return from;
  }
  return from + scan::find_byte(from, static_cast<std::size_t>(end - from), byte);
}

// Up to this many digits a value fits in 64 bits whatever they are.
constexpr std::ptrdiff_t kDigitsThatAlwaysFit = 19;

// Reads the content of the bracket group whose "[" is at `open`, up to its
// "]" (or `end` when it has none), and appends its step unless the group is
// unclosed. Returns the position of the "]", or `end`.
//
// A content that starts with digits is read digit by digit with its value
// kept exact: past the digits that always fit, every multiplication and
// addition is checked, so nothing wraps around. At the first other byte the
// search for "]" goes on as a plain scan.
const char* read_group(const char* open, const char* end, KeyPath& path) {
  const char* const content = open + 1;
  const char* at = content;
  std::uint64_t value = 0;
  bool fits = true;
  for (const char* unchecked_end = end - content > kDigitsThatAlwaysFit ? content + kDigitsThatAlwaysFit : end;
       at < unchecked_end; ++at) {
    const auto digit = static_cast<unsigned char>(*at - '0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (at - content == kDigitsThatAlwaysFit) {
    for (; at < end; ++at) {
      const auto digit = static_cast<unsigned char>(*at - '0');
      if (digit > 9) break;
      fits = fits && !bits::multiply_overflows(value, 10, value) &&
             !bits::add_overflows(value, digit, value);
    }
  }
  if (at < end && *at == ']') {
    if (at > content && fits) {
      path.push_back(PathStep::index(value));
    } else {
      path.push_back(PathStep::key({content, static_cast<std::size_t>(at - content)}));
    }
    return at;
  }
  const char* close = find_byte(at, end, ']');
  if (close != end) path.push_back(PathStep::key({content, static_cast<std::size_t>(close - content)}));
  return close;
}

// The path of `key` into `path`, stopping as soon as it has more than
// `max_steps` steps. Returns whether it stayed within them.
bool read_path(std::string_view key, KeyPath& path, std::size_t max_steps) {
  path.clear();
  const char* const begin = key.data();
  const char* const end = begin + key.size();
  const char* open = find_byte(begin, end, '[');
  path.push_back(PathStep::key({begin, static_cast<std::size_t>(open - begin)}));
  if (max_steps == 0) return false;
  while (open != end) {
    const char* const close = read_group(open, end, path);
    if (path.size() > max_steps) return false;
    if (close == end) break;
    // Groups mostly follow each other directly: a[b][c].
    open = close + 1;
    if (open != end && *open != '[') open = find_byte(open, end, '[');
  }
  return true;
}

}  // namespace

KeyPath parse_key_path(std::string_view key, MemoryResource* memory) {
  KeyPath path(memory);
  parse_key_path(key, path);
  return path;
}

void parse_key_path(std::string_view key, KeyPath& path) {
  static_cast<void>(read_path(key, path, std::numeric_limits<std::size_t>::max()));
}

bool parse_key_path_within(std::string_view key, std::size_t max_steps, KeyPath& path) {
  return read_path(key, path, max_steps);
}

std::optional<std::string_view> PreviousPath::last_key_after(std::string_view key) const {
  // Those bytes read the same steps in both keys.
  if (!scan::same_bytes(key.substr(0, before_last_group_), {previous_key_, before_last_group_})) return std::nullopt;
  const char* const content = key.data() + before_last_group_;
  const char* const end = key.data() + key.size();
  if (static_cast<unsigned char>(*content - '0') <= 9) return std::nullopt;  // an Index, maybe
  const char* const close = find_byte(content, end, ']');
  if (close == end || find_byte(close, end, '[') != end) return std::nullopt;
  return std::string_view(content, static_cast<std::size_t>(close - content));
}

}  // namespace quillform
