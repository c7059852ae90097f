#include "decode/decode_component.hpp"

#include <cstring>
#include <optional>
#include <utility>

#include "decode/utf8.hpp"

namespace quillform {
namespace {

int hex_value(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

// Value of the escape "%XY" at `at`, or -1 when the '%' there starts none.
int escape_value(std::string_view bytes, std::size_t at) {
  if (at + 2 >= bytes.size()) return -1;
  const int high = hex_value(static_cast<unsigned char>(bytes[at + 1]));
  const int low = hex_value(static_cast<unsigned char>(bytes[at + 2]));
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

std::size_t first_valid_escape(std::string_view bytes) {
  for (std::size_t at = bytes.find('%'); at != std::string_view::npos; at = bytes.find('%', at + 1)) {
    if (escape_value(bytes, at) >= 0) return at;
  }
  return std::string_view::npos;
}

// Step 1: every '+' becomes a space. Without a '+' nothing is copied.
std::optional<String> plus_to_space(std::string_view raw, std::pmr::memory_resource* memory) {
  const std::size_t first_plus = raw.find('+');
  if (first_plus == std::string_view::npos) return std::nullopt;
  String copy(raw, memory);
  for (std::size_t at = first_plus; at < copy.size(); ++at) {
    if (copy[at] == '+') copy[at] = ' ';
  }
  return copy;
}

// Step 2: percent escapes, left to right. Decoded bytes are never examined
// again, and the output is never longer than the input.
std::optional<String> percent_decode(std::string_view bytes, std::pmr::memory_resource* memory) {
  const std::size_t first = first_valid_escape(bytes);
  if (first == std::string_view::npos) return std::nullopt;
  String out(memory);
  out.resize(bytes.size());
  char* write = out.data();
  std::memcpy(write, bytes.data(), first);
  write += first;
  std::size_t at = first;
  while (at < bytes.size()) {
    const std::size_t percent = bytes.find('%', at);
    const std::size_t plain_end = percent == std::string_view::npos ? bytes.size() : percent;
    std::memcpy(write, bytes.data() + at, plain_end - at);
    write += plain_end - at;
    at = plain_end;
    if (at >= bytes.size()) break;
    const int value = escape_value(bytes, at);
    if (value >= 0) {
      *write++ = static_cast<char>(value);
      at += 3;
    } else {
      *write++ = '%';
      at += 1;
    }
  }
  out.resize(static_cast<std::size_t>(write - out.data()));
  return out;
}

}  // namespace

Text decode_component(std::string_view raw, std::pmr::memory_resource* memory) {
  std::optional<String> buffer = plus_to_space(raw, memory);
  std::string_view current = buffer ? std::string_view(*buffer) : raw;

  if (std::optional<String> decoded = percent_decode(current, memory)) {
    buffer = std::move(decoded);
    current = *buffer;
  }

  const std::size_t valid = valid_utf8_prefix(current);
  if (valid == current.size()) {
    if (buffer) return Text::owning(std::move(*buffer));
    return Text::view_of(raw);
  }

  String repaired(memory);
  repaired.reserve(current.size());
  repaired.append(current.data(), valid);
  append_utf8_with_replacement(current.substr(valid), repaired);
  return Text::owning(std::move(repaired));
}

}  // namespace quillform
