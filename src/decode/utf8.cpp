#include "decode/utf8.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "decode/byte_scan.hpp"
#include "decode/kernel_table.hpp"
#include "decode/utf8_kernels.hpp"
#include "decode/utf8_widen_kernels.hpp"
#include "platform/compiler.hpp"

namespace quillform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The range of the second byte allowed after each lead byte; the bytes after
// it are always 80..BF. A length of 0 marks a byte that never starts a
// character.
struct LeadByte {
  std::uint8_t length;
  std::uint8_t second_min;
  std::uint8_t second_max;
};

constexpr LeadByte lead_byte(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte < 0xC2) return {0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte < 0xF0) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte < 0xF4) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr std::array<LeadByte, 256> kLeadBytes = [] {
  std::array<LeadByte, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = lead_byte(static_cast<unsigned char>(byte));
  return table;
}();

// Length of the well-formed character at `at`, or 0 if none starts there.
// When none does, `*subpart` receives the length of the maximal subpart.
std::size_t character_length(const unsigned char* data, std::size_t size, std::size_t at,
                             std::size_t* subpart) {
  const LeadByte lead = lead_byte(data[at]);
  if (lead.length == 0) {
    *subpart = 1;
    return 0;
  }
  std::size_t fitted = 1;
  while (fitted < lead.length) {
    if (at + fitted >= size) break;
    const unsigned char next = data[at + fitted];
    const bool fits = fitted == 1 ? (next >= lead.second_min && next <= lead.second_max)
                                  : is_utf8_continuation(next);
    if (!fits) break;
    ++fitted;
  }
  if (fitted == lead.length) return fitted;
  *subpart = fitted;
  return 0;
}

// The portable check, inlined where the dispatch picks it, for the many
// short components, and exported for the wide kernels to finish with.
QUILLFORM_ALWAYS_INLINE std::size_t valid_prefix_run(std::string_view bytes) {
  const char* const text = bytes.data();
  const auto* data = reinterpret_cast<const unsigned char*>(text);
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at < size) {
    const unsigned char lead = data[at];
    if (lead < 0x80) {
      // ASCII runs go sixteen bytes at a time.
      at += scan::find_non_ascii(text + at, size - at);
      continue;
    }
    // Two-byte characters (most accented and non-Latin alphabetic text)
    // are settled without the table.
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (size - at < 2 || !is_utf8_continuation(data[at + 1])) return at;
      at += 2;
      continue;
    }
    // So are three-byte characters whose lead byte allows any continuation
    // second (all of them but E0 and ED): most of the rest of the BMP.
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED) {
      if (size - at < 3 || !is_utf8_continuation(data[at + 1]) || !is_utf8_continuation(data[at + 2])) return at;
      at += 3;
      continue;
    }
    const LeadByte row = kLeadBytes[lead];
    if (row.length == 0 || row.length > size - at) return at;
    const unsigned char second = data[at + 1];
    if (second < row.second_min || second > row.second_max) return at;
    if (row.length >= 3 && !is_utf8_continuation(data[at + 2])) return at;
    if (row.length == 4 && !is_utf8_continuation(data[at + 3])) return at;
    at += row.length;
  }
  return size;
}

}  // namespace

namespace utf8_kernels {

std::size_t valid_prefix_portable(std::string_view bytes) { return valid_prefix_run(bytes); }

std::size_t ascii_prefix_portable(std::string_view bytes) { return scan::find_non_ascii(bytes.data(), bytes.size()); }

// The general check is the model here: a narrow text is no special case
// of it.
std::size_t narrow_characters_portable(std::string_view bytes) {
  if (valid_prefix_run(bytes) != bytes.size()) return kIllFormed;
  std::size_t continuations = 0;
  for (const char byte : bytes) continuations += is_utf8_continuation(static_cast<unsigned char>(byte));
  return bytes.size() - continuations;
}

// A character that `at` cuts short starts at most three bytes before it;
// the first byte there that is no continuation starts a character.
std::size_t valid_prefix_from(std::string_view bytes, std::size_t at) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t start = at >= 3 ? at - 3 : 0;
  while (start < at && is_utf8_continuation(data[start])) ++start;
  return start + valid_prefix_portable(bytes.substr(start));
}

}  // namespace utf8_kernels

namespace {

// A text is ASCII up to its first byte of 0x80 or above, which starts the
// rest at a character boundary: the well-formed check starts there.
template <class AsciiPrefix, class ValidPrefix>
QUILLFORM_ALWAYS_INLINE Utf8Scan scan_with(std::string_view bytes, AsciiPrefix ascii_prefix,
                                                 ValidPrefix valid_prefix) {
  const std::size_t ascii = ascii_prefix(bytes);
  if (ascii == bytes.size()) return {bytes.size(), true};
  return {ascii + valid_prefix(bytes.substr(ascii)), false};
}

QUILLFORM_ALWAYS_INLINE Utf8Scan scan_portable(std::string_view bytes) {
  return scan_with(
      bytes, [](std::string_view text) { return scan::find_non_ascii(text.data(), text.size()); },
      [](std::string_view text) { return valid_prefix_run(text); });
}

Utf8Scan scan_by(const Utf8CheckKernels& kernels, std::string_view bytes) {
  return scan_with(bytes, kernels.ascii_prefix, kernels.valid_prefix);
}

// Kernels that measure the blocks they validate do so in the same pass;
// the others are followed by a pass of the widening's own measuring.
Utf8MeasuredScan scan_measure_by(const Utf8CheckKernels& kernels, const WideningKernels& widening,
                                 std::string_view bytes) {
  if (kernels.valid_prefix_measured == nullptr) {
    const Utf8Scan scan = scan_by(kernels, bytes);
    if (scan.valid != bytes.size()) return {scan, {}};
    return {scan, widening.measure(bytes)};
  }
  const std::size_t ascii = kernels.ascii_prefix(bytes);
  if (ascii == bytes.size()) return {{bytes.size(), true}, {bytes.size(), 0x7F}};
  const std::string_view rest = bytes.substr(ascii);
  const utf8_kernels::MeasuredPrefix prefix = kernels.valid_prefix_measured(rest);
  if (prefix.valid != rest.size()) return {{ascii + prefix.valid, false}, {}};
  const Utf8Shape blocks{ascii + prefix.characters, utf8_widen_kernels::widest_for(prefix.largest)};
  return {{bytes.size(), false}, utf8_widen_kernels::measure_from(rest, prefix.measured, blocks)};
}

}  // namespace

std::size_t valid_utf8_prefix_with(SimdLevel level, std::string_view bytes) {
  return kernel_table().utf8_check.at(level).valid_prefix(bytes);
}

Utf8Scan scan_utf8_with(SimdLevel level, std::string_view bytes) {
  return scan_by(kernel_table().utf8_check.at(level), bytes);
}

Utf8MeasuredScan scan_measure_utf8_with(SimdLevel level, std::string_view bytes) {
  return scan_measure_by(kernel_table().utf8_check.at(level), kernel_table().widening.at(level), bytes);
}

Utf8MeasuredScan scan_measure_utf8(std::string_view bytes) {
  const KernelTable::Chosen& chosen = kernel_table().chosen;
  if (bytes.size() < chosen.utf8_check.pays_from) {
    return scan_measure_by(kernel_table().utf8_check.at(SimdLevel::portable),
                           kernel_table().widening.at(SimdLevel::portable), bytes);
  }
  return scan_measure_by(chosen.utf8_check.kernels, chosen.widening.kernels, bytes);
}

namespace {

// What a count of the narrow check tells. Where the text is not
// well-formed, the general check finds how far it is.
Utf8MeasuredScan narrow_scan(std::string_view bytes, std::size_t characters) {
  if (characters == utf8_kernels::kIllFormed) return {scan_utf8(bytes), {}};
  const bool ascii = characters == bytes.size();
  return {{bytes.size(), ascii}, {characters, ascii ? 0x7Fu : 0xFFu}};
}

}  // namespace

Utf8MeasuredScan scan_measure_narrow_utf8_with(SimdLevel level, std::string_view bytes) {
  return narrow_scan(bytes, kernel_table().utf8_check.at(level).narrow_characters(bytes));
}

Utf8MeasuredScan scan_measure_narrow_utf8(std::string_view bytes) {
  const PayingKernels<Utf8CheckKernels>& chosen = kernel_table().chosen.utf8_check;
  if (bytes.size() < chosen.pays_from) return narrow_scan(bytes, utf8_kernels::narrow_characters_portable(bytes));
  return narrow_scan(bytes, chosen.kernels.narrow_characters(bytes));
}

// Short texts go straight to the portable kernels, inlined here.
std::size_t valid_utf8_prefix(std::string_view bytes) {
  const PayingKernels<Utf8CheckKernels>& chosen = kernel_table().chosen.utf8_check;
  if (bytes.size() < chosen.pays_from) return valid_prefix_run(bytes);
  return chosen.kernels.valid_prefix(bytes);
}

Utf8Scan scan_utf8(std::string_view bytes) {
  const PayingKernels<Utf8CheckKernels>& chosen = kernel_table().chosen.utf8_check;
  if (bytes.size() < chosen.pays_from) return scan_portable(bytes);
  return scan_by(chosen.kernels, bytes);
}

namespace {

// How many leading bytes of `rest` are well-formed. In a text under repair
// most well-formed runs are short, so the check that stops at the first
// error settles them; only a run that outlasts its first bytes goes on with
// the vector check, whose every call costs a block or more.
std::size_t piece_length(std::string_view rest) {
  constexpr std::size_t kShortPiece = 64;
  if (rest.size() <= kShortPiece) return valid_prefix_run(rest);
  const std::size_t head = valid_prefix_run(rest.substr(0, kShortPiece));
  // Short of the last three bytes the error is real: no character of four
  // bytes or fewer that starts earlier can be cut by the end of the window.
  if (head < kShortPiece - 3) return head;
  return head + valid_utf8_prefix(rest.substr(head));
}

// Hands `sink` the repaired form of `bytes` piece by piece: the well-formed
// runs as they are and U+FFFD for each maximal ill-formed subpart. The first
// `valid` bytes are known to be well-formed.
template <class Sink>
void for_each_repaired_piece(std::string_view bytes, std::size_t valid, Sink&& sink) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at < size) {
    if (at > 0) valid = piece_length(bytes.substr(at));
    sink(bytes.substr(at, valid));
    at += valid;
    if (at >= size) break;
    std::size_t subpart = 0;
    character_length(data, size, at, &subpart);
    sink(kReplacement);
    at += subpart;
  }
}

}  // namespace

char* write_repaired(std::string_view bytes, std::size_t valid, char* out) {
  // Pieces are mostly a few bytes: copied inline, not through the library.
  for_each_repaired_piece(bytes, valid, [&](std::string_view piece) {
    scan::copy_bytes(out, piece.data(), piece.size());
    out += piece.size();
  });
  return out;
}

}  // namespace quillform
