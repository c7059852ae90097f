#include "decode/decode_component.hpp"

#include <array>
#include <cstring>

#include "decode/percent_decode.hpp"
#include "decode/utf8.hpp"

namespace quillform {
namespace {

// Bytes that may change in decoding ('+' and '%') and bytes outside ASCII,
// which need the UTF-8 check.
constexpr std::array<unsigned char, 256> kByteFlags = [] {
  std::array<unsigned char, 256> table{};
  table['+'] = 1;
  table['%'] = 1;
  for (int byte = 0x80; byte < 256; ++byte) table[byte] = 2;
  return table;
}();

}  // namespace

Text decode_component(std::string_view raw, std::pmr::memory_resource* memory) {
  // Most keys and values are short plain ASCII: one look at each byte
  // settles that nothing changes and that the bytes are well-formed.
  if (raw.size() < 16) {
    unsigned flags = 0;
    for (const char byte : raw) flags |= kByteFlags[static_cast<unsigned char>(byte)];
    if (flags == 0) return Text::view_of(raw);
  }
  const std::size_t first = first_change(raw.data(), raw.size());
  if (first == raw.size()) {
    const std::size_t valid = valid_utf8_prefix(raw);
    if (valid == raw.size()) return Text::view_of(raw);
    return Text::owning(repair_utf8(raw, valid, memory));
  }
  String decoded(memory);
  decoded.resize(raw.size());
  decoded.resize(percent_decode(raw.data(), raw.size(), first, decoded.data()));
  const std::size_t valid = valid_utf8_prefix(decoded);
  if (valid == decoded.size()) return Text::owning(std::move(decoded));
  return Text::owning(repair_utf8(decoded, valid, memory));
}

}  // namespace quillform
