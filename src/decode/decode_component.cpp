#include "decode/decode_component.hpp"

#include <array>
#include <cstdint>
#include <new>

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

// An ill-formed text is repaired into the store, after the bytes that held
// it, in one pass: the reservation is the most a repair can take, and what
// it leaves unused stays in the store for the texts that follow.
Text repaired_text(std::string_view bytes, std::size_t valid, TextStore& store) {
  if (bytes.size() > SIZE_MAX / 3) throw std::bad_alloc();
  char* const out = store.reserve(3 * bytes.size());
  char* const end = write_repaired(bytes, valid, out);
  return Text::decoded(store.keep(static_cast<std::size_t>(end - out)), false);
}

}  // namespace

Text decode_component(std::string_view raw, TextStore& store) {
  // Most keys and values are short plain ASCII: one look at each byte
  // settles that nothing changes and that the bytes are well-formed.
  if (raw.size() < 16) {
    unsigned flags = 0;
    for (const char byte : raw) flags |= kByteFlags[static_cast<unsigned char>(byte)];
    if (flags == 0) return Text::view_of(raw, true);
  }
  const std::size_t first = first_change(raw.data(), raw.size());
  if (first == raw.size()) {
    const Utf8Scan scan = scan_utf8(raw);
    if (scan.valid == raw.size()) return Text::view_of(raw, scan.ascii);
    return repaired_text(raw, scan.valid, store);
  }
  char* const out = store.reserve(raw.size());
  const std::string_view decoded = store.keep(percent_decode(raw.data(), raw.size(), first, out));
  const Utf8Scan scan = scan_utf8(decoded);
  if (scan.valid == decoded.size()) return Text::decoded(decoded, scan.ascii);
  return repaired_text(decoded, scan.valid, store);
}

}  // namespace quillform
