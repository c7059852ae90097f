#include "decode/pair_splitter.hpp"

#include <cstring>

#include "decode/decode_component.hpp"

namespace quillform {
namespace {

std::size_t find_byte(std::string_view bytes, char byte) {
  if (bytes.empty()) return std::string_view::npos;
  const void* hit = std::memchr(bytes.data(), byte, bytes.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
}

}  // namespace

std::optional<FormPair> PairSplitter::next_pair() {
  while (!remaining_.empty()) {
    std::string_view segment = remaining_;
    const std::size_t ampersand = find_byte(remaining_, '&');
    if (ampersand == std::string_view::npos) {
      remaining_ = {};
    } else {
      segment = remaining_.substr(0, ampersand);
      remaining_.remove_prefix(ampersand + 1);
    }
    if (segment.empty()) continue;

    std::string_view key = segment;
    std::string_view value;
    const std::size_t equals = find_byte(segment, '=');
    if (equals != std::string_view::npos) {
      key = segment.substr(0, equals);
      value = segment.substr(equals + 1);
    }
    Text decoded_key = decode_component(key, memory_);
    Text decoded_value = decode_component(value, memory_);
    return FormPair{std::move(decoded_key), std::move(decoded_value)};
  }
  return std::nullopt;
}

}  // namespace quillform
