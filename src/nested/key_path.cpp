#include "nested/key_path.hpp"

#include <limits>
#include <optional>

#include "decode/byte_scan.hpp"

namespace quillform {
namespace {

// The position of the first `byte` in key[from, end), or npos.
std::size_t find_byte(std::string_view key, std::size_t from, char byte) {
  if (from >= key.size()) return std::string_view::npos;
  const std::size_t found = from + scan::find_byte(key.data() + from, key.size() - from, byte);
  return found < key.size() ? found : std::string_view::npos;
}

// The value of an all-digit, non-empty content that fits in 64 bits;
// nothing for any other content. Every multiplication and addition is
// checked, so nothing wraps around.
std::optional<std::uint64_t> index_value(std::string_view content) {
  if (content.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : content) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, digit, &value)) return std::nullopt;
  }
  return value;
}

}  // namespace

KeyPath parse_key_path(std::string_view key, std::pmr::memory_resource* memory) {
  KeyPath path(memory);
  parse_key_path(key, path);
  return path;
}

void parse_key_path(std::string_view key, KeyPath& path) {
  path.clear();
  std::size_t open = find_byte(key, 0, '[');
  path.push_back(PathStep::key(key.substr(0, open)));
  while (open != std::string_view::npos) {
    const std::size_t close = find_byte(key, open + 1, ']');
    if (close == std::string_view::npos) break;
    const std::string_view content = key.substr(open + 1, close - open - 1);
    if (const std::optional<std::uint64_t> index = index_value(content)) {
      path.push_back(PathStep::index(*index));
    } else {
      path.push_back(PathStep::key(content));
    }
    open = find_byte(key, close + 1, '[');
  }
}

}  // namespace quillform
