#include "decode/decode_component.hpp"

#include <cstdint>
#include <new>

#include "decode/byte_block.hpp"
#include "decode/byte_scan.hpp"
#include "decode/hex_digit.hpp"
#include "decode/percent_decode.hpp"
#include "decode/utf8.hpp"

namespace quillform {
namespace {

// From this length on a decoded text carries its shape (see Text); shorter
// ones are measured when they are converted, which costs them less than
// the room for a shape.
constexpr std::size_t kShapedFrom = 1024;

// An ill-formed text is repaired into the store, after the bytes that held
// it, in one pass: the reservation is the most a repair can take, and what
// it leaves unused stays in the store for the texts that follow.
Text repaired_text(std::string_view bytes, std::size_t valid, TextStore& store) {
  if (bytes.size() > SIZE_MAX / 3) throw std::bad_alloc();
  char* const out = store.reserve(3 * bytes.size());
  char* const end = write_repaired(bytes, valid, out);
  return Text::decoded(store.keep(static_cast<std::size_t>(end - out)), false);
}

#if defined(QUILLFORM_BYTE_BLOCKS)
using scan::ByteBlock;

// Whether decoding `raw`, of 16 to 32 bytes, can give nothing but ASCII: it
// holds no byte of 0x80 or above, and no '%' before a digit that would start
// an escape of 0x80 or above. It reads the raw text, which has long been in
// place, rather than the decoded bytes just written in pieces: a load that
// spans several recent stores waits for all of them. Escapes that turn out
// not to be (a '%' before "8z") only send the text to the full check.
inline bool decodes_to_ascii(std::string_view raw) {
  const std::size_t shift = raw.size() - ByteBlock::kSize;
  const ByteBlock head = ByteBlock::load(raw.data());
  const ByteBlock tail = ByteBlock::load(raw.data() + shift);
  const std::uint32_t high = ByteBlock::bits(head.high()) | ByteBlock::bits(tail.high());
  const std::uint32_t percents = ByteBlock::bits(head.equal('%')) | ByteBlock::bits(tail.equal('%')) << shift;
  const std::uint32_t digits = ByteBlock::bits(high_hex_digits(head)) | ByteBlock::bits(high_hex_digits(tail)) << shift;
  return high == 0 && (percents << 1 & digits) == 0;
}
#endif

// From this length on a text that decoding changes is decoded into room
// lent for it, when the store knows a lender: an ASCII text is then written
// once, into the storage of the str it becomes, instead of into the store
// and again into its str. Below it, making and cutting the str costs more
// than the copy it saves.
constexpr std::size_t kLentFrom = 4096;

// Room is lent only for a text whose first bytes can decode to ASCII: any
// other text gains nothing from it and would pay for a str of its own
// instead of the store's room. Most non-ASCII texts show a character
// outside ASCII within their first line.
constexpr std::size_t kProbedBytes = 256;
static_assert(kProbedBytes <= kLentFrom);

// Whether the first kProbedBytes of `raw` hold no byte of 0x80 or above
// and no '%' before a digit that would start an escape of one. An escape
// that turns out not to be one (a '%' before "8z") only makes the text go
// to the store.
#if defined(QUILLFORM_BYTE_BLOCKS)
bool starts_as_ascii(const char* raw) {
  unsigned percent_before = 0;  // a '%' that ended the block before
  for (std::size_t at = 0; at < kProbedBytes; at += ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(raw + at);
    const unsigned percents = ByteBlock::bits(block.equal('%'));
    const unsigned starts_high = (percents << 1 | percent_before) & ByteBlock::bits(high_hex_digits(block));
    if ((ByteBlock::bits(block.high()) | starts_high) != 0) return false;
    percent_before = percents >> (ByteBlock::kSize - 1);
  }
  return true;
}
#else
bool starts_as_ascii(const char* raw) {
  for (std::size_t at = 0; at < kProbedBytes; ++at) {
    const auto byte = static_cast<unsigned char>(raw[at]);
    if (byte >= 0x80) return false;
    if (byte == '%' && at + 1 < kProbedBytes && kHexValue[static_cast<unsigned char>(raw[at + 1])] >= 8) return false;
  }
  return true;
}
#endif

// A long text is measured while it is validated, and its shape kept right
// after its bytes: the conversion then makes its str without a pass of its
// own to measure it. The room for the shape is taken whether or not the
// text turns out to need it; against a long text it is nothing.
//
// The decoder tells the largest byte it wrote. Below 0x80 the text is
// ASCII, well-formed and measured by its length: it is not read again.
// Below 0xC4 no character can lie above U+00FF, which a check without
// tables settles (most Latin-script prose).
Text decode_long(std::string_view raw, std::size_t first, TextStore& store) {
  const std::size_t room = raw.size() + Text::kShapeSize;
  TextLender* const lender =
      store.lender() != nullptr && raw.size() >= kLentFrom && starts_as_ascii(raw.data()) ? store.lender() : nullptr;
  char* const lent = lender != nullptr ? lender->lend(room) : nullptr;
  char* const out = lent != nullptr ? lent : store.reserve(room);
  const DecodedBytes written = percent_decode_largest(raw.data(), raw.size(), first, out);
  const std::string_view decoded(out, written.size);
  Utf8Shape shape{decoded.size(), 0x7F};
  if (written.largest >= 0x80) {
    const bool narrow = written.largest < 0xC4;
    const Utf8MeasuredScan measured = narrow ? scan_measure_narrow_utf8(decoded) : scan_measure_utf8(decoded);
    if (measured.scan.valid != decoded.size()) {
      if (lent == nullptr) store.keep(decoded.size());
      const Text repaired = repaired_text(decoded, measured.scan.valid, store);
      if (lent != nullptr) lender->give_back();
      return repaired;
    }
    if (!measured.scan.ascii) shape = measured.shape;
  }
  if (shape.widest != 0x7F) {
    if (lent == nullptr) store.keep(decoded.size() + Text::kShapeSize);
    return Text::shaped(decoded, out + decoded.size(), shape);
  }
  if (lent == nullptr) return Text::decoded(store.keep(decoded.size()), true);
  // A room that cannot be cut to its text still holds it, as any text.
  const char* const settled = lender->settle_ascii(decoded.size());
  if (settled == nullptr) return Text::decoded(decoded, true);
  return Text::lent_ascii(std::string_view(settled, decoded.size()));
}

}  // namespace

// Plain components (no '+', '%' or byte outside ASCII) are settled by the
// splitter, which marks them while it looks for the separators, and never
// come here from it; a plain one that does goes through the same checks.
Text decode_component(std::string_view raw, TextStore& store) {
  const std::size_t first = first_change(raw.data(), raw.size());
  if (first == raw.size()) {
    const Utf8Scan scan = scan_utf8(raw);
    if (scan.valid == raw.size()) return Text::view_of(raw, scan.ascii);
    return repaired_text(raw, scan.valid, store);
  }
  if (raw.size() >= kShapedFrom) return decode_long(raw, first, store);
  char* const out = store.reserve(raw.size());
  const std::string_view decoded = store.keep(percent_decode(raw.data(), raw.size(), first, out));
  // Most decoded keys are short and ASCII (brackets, spaces and punctuation
  // escaped): two loads settle them.
#if defined(QUILLFORM_BYTE_BLOCKS)
  if (raw.size() >= ByteBlock::kSize && raw.size() <= 2 * ByteBlock::kSize) {
    if (decodes_to_ascii(raw)) return Text::decoded(decoded, true);
  } else if (decoded.size() <= 32 && scan::is_ascii(decoded.data(), decoded.size())) {
    return Text::decoded(decoded, true);
  }
#else
  if (decoded.size() <= 32 && scan::is_ascii(decoded.data(), decoded.size())) return Text::decoded(decoded, true);
#endif
  const Utf8Scan scan = scan_utf8(decoded);
  if (scan.valid == decoded.size()) return Text::decoded(decoded, scan.ascii);
  return repaired_text(decoded, scan.valid, store);
}

}  // namespace quillform
