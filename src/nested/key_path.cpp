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

// Reads the digits from `at`, up to kDigitsThatAlwaysFit of them and not
// past `end`, into `value`, with no check: they always fit. Returns where
// they stop.
const char* read_fitting_digits(const char* at, const char* end, std::uint64_t& value) {
  const char* const unchecked_end = end - at > kDigitsThatAlwaysFit ? at + kDigitsThatAlwaysFit : end;
  for (; at < unchecked_end; ++at) {
    const auto digit = static_cast<unsigned char>(*at - '0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  return at;
}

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
  std::uint64_t value = 0;
  bool fits = true;
  const char* at = read_fitting_digits(content, end, value);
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

// The content of the group that starts at `content_at`, the "[" before it
// being a key's last opening: the group must be closed, its content must
// make a Key (it does not start with a digit) and no "[" may follow it.
std::optional<std::string_view> last_group_at(std::string_view key, std::size_t content_at) {
  const char* const content = key.data() + content_at;
  const char* const end = key.data() + key.size();
  if (static_cast<unsigned char>(*content - '0') <= 9) return std::nullopt;  // an Index, maybe
  const char* const close = find_byte(content, end, ']');
  if (close == end || find_byte(close, end, '[') != end) return std::nullopt;
  return std::string_view(content, static_cast<std::size_t>(close - content));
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

void PreviousPath::remember_last_index(std::string_view key) {
  // The Index group that ends right before the last group's "[", if it
  // does: digits between a "[" and that "]". Its "[" opens a group, for a
  // "[" in the content of a group opened earlier would make that content a
  // Key.
  const std::size_t open = before_last_group_ - 1;
  if (open < 3 || key[open - 1] != ']') return;
  std::size_t digits = open - 1;
  while (digits > 0 && static_cast<unsigned char>(key[digits - 1] - '0') <= 9) --digits;
  if (digits == open - 1 || digits == 0 || key[digits - 1] != '[') return;
  before_last_index_ = digits;
}

std::optional<std::string_view> PreviousPath::last_key_after(std::string_view key, std::size_t content_at) const {
  // Those bytes read the same steps in both keys.
  if (!scan::same_bytes(key.substr(0, content_at), {previous_key_, content_at})) return std::nullopt;
  return last_group_at(key, content_at);
}

std::optional<PreviousPath::IndexAndKey> PreviousPath::take_next_index_after(std::string_view key,
                                                                           std::size_t digits_at) {
  if (key.size() <= digits_at + 3) return std::nullopt;
  if (!scan::same_bytes(key.substr(0, digits_at), {previous_key_, digits_at})) return std::nullopt;
  // Up to 19 digits always fit in 64 bits; a longer run, which leaves a
  // digit where the "]" should be, is left to the path's reading.
  std::uint64_t value = 0;
  const char* const digits = key.data() + digits_at;
  const auto at = static_cast<std::size_t>(read_fitting_digits(digits, key.data() + key.size(), value) - key.data());
  if (at == digits_at) return std::nullopt;
  if (key.size() - at < 3 || key[at] != ']' || key[at + 1] != '[') return std::nullopt;
  // The bytes before the last group's content are the remembered ones up
  // to the digits, then this key's digits and "][": its own from here on.
  const std::size_t content_at = at + 2;
  const std::optional<std::string_view> member = last_group_at(key, content_at);
  if (!member) return std::nullopt;
  previous_key_ = key.data();
  before_last_group_ = content_at;
  ends_in_last_group_ = ends_key_but_for_its_bracket(*member, key);
  return IndexAndKey{value, *member};
}

}  // namespace quillform
