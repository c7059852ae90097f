/*
 * Turns a raw form body into grouped, decoded pairs, and a key into its bracket steps. Grouping
 * cuts the body at '&' and the first '=' while it is still encoded and decodes each piece
 * afterwards, so an escaped %26 or %3D stays data. Decoding makes two passes: plus signs and
 * escapes become bytes, then the bytes become well-formed UTF-8. Key paths are cut from the key as
 * given, without decoding.
 */
#include "reference_model.hpp"

#include <map>

namespace quillform::fuzz {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plus signs go first, so that a '+' produced by %2B is not turned into a space.
std::string percent_decoded(std::string_view raw) {
  std::string plus_free(raw);
  for (char& c : plus_free) {
    if (c == '+') c = ' ';
  }
  std::string out;
  for (std::size_t i = 0; i < plus_free.size(); ++i) {
    // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 < 2 fails, so its percent
    // sign is kept. A refused '%' is copied alone and the next character is examined afresh, so
    // "%%41" gives "%A".
    if (plus_free[i] == '%' && i + 2 < plus_free.size() && hex_digit(plus_free[i + 1]) >= 0 && hex_digit(plus_free[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(plus_free[i + 1]) * 16 + hex_digit(plus_free[i + 2])));
      i += 2;
    } else {
      out.push_back(plus_free[i]);
    }
  }
  return out;
}

// Allowed range of the byte at `position` (1, 2 or 3) of a sequence that
// starts with `lead`.
bool continuation_fits(unsigned char lead, std::size_t position, unsigned char byte) {
  unsigned char low = 0x80, high = 0xBF;
  // Only the second byte has narrower ranges. They exclude overlong forms (E0, F0), surrogates
  // (ED) and values above U+10FFFF (F4).
  if (position == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

// Zero marks a byte that cannot start a sequence: a continuation byte, C0 and C1 (overlong), or F5
// and above.
std::size_t sequence_length(unsigned char lead) {
  if (lead <= 0x7F) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::string utf8_repaired(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = sequence_length(lead);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t fitted = 1;
    while (fitted < length && i + fitted < bytes.size() &&
           continuation_fits(lead, fitted, static_cast<unsigned char>(bytes[i + fitted]))) {
      ++fitted;
    }
    if (fitted == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    // At least one byte is consumed, so the loop ends. The byte that did not fit is read again as
    // a lead: E2 82 41 gives one U+FFFD and then 'A'.
    i += fitted;
  }
  return out;
}

}  // namespace

std::string reference_decode(std::string_view raw) { return utf8_repaired(percent_decoded(raw)); }

std::vector<ReferenceEntry> reference_group(std::string_view body) {
  std::vector<ReferenceEntry> entries;
  std::map<std::string, std::size_t> position_of;
  std::size_t start = 0;
  // The last segment sets start to size + 1, which ends the loop. With start equal to size, after
  // a trailing '&' or for an empty body, the segment is empty and skipped.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view segment = body.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    const std::size_t equals = segment.find('=');
    // Without '=' the count is npos, so the whole segment is the key and the value is empty.
    // "a=b=c" gives key "a" and value "b=c".
    const std::string_view raw_key = segment.substr(0, equals);
    const std::string_view raw_value =
        equals == std::string_view::npos ? std::string_view() : segment.substr(equals + 1);
    std::string key = reference_decode(raw_key);
    // Keys are compared decoded, so "a=1&%61=2" makes one entry with values "1" and "2". The map
    // stores positions, which stay valid when the vector grows.
    auto [at, fresh] = position_of.try_emplace(key, entries.size());
    if (fresh) entries.push_back({std::move(key), {}});
    entries[at->second].values.push_back(reference_decode(raw_value));
  }
  return entries;
}

namespace {

// The value of a content of one or more ASCII digits that fits in 64 bits,
// by comparing its digits, leading zeros dropped, with those of 2^64 - 1.
std::optional<std::uint64_t> reference_index(std::string_view content) {
  if (content.empty()) return std::nullopt;
  for (const char c : content) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string_view digits = content;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  constexpr std::string_view kLargest = "18446744073709551615";
  // Among texts of equal length, text order is numeric order, so 18446744073709551616 is refused
  // here before the multiplication below could wrap.
  if (digits.size() > kLargest.size() || (digits.size() == kLargest.size() && digits > kLargest)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

}  // namespace

std::vector<ReferenceStep> reference_key_path(std::string_view key) {
  std::vector<ReferenceStep> steps;
  const std::size_t first_open = key.find('[');
  steps.push_back({std::nullopt, std::string(key.substr(0, first_open))});
  std::size_t at = first_open;
  while (at != std::string_view::npos) {
    // The content runs to the first ']', so "a[b[c]" has the one content "b[c". An unclosed '['
    // ends the path, and text between a ']' and the next '[' is dropped.
    const std::size_t close = key.find(']', at + 1);
    if (close == std::string_view::npos) break;
    const std::string_view content = key.substr(at + 1, close - at - 1);
    if (const auto index = reference_index(content)) {
      steps.push_back({index, {}});
    } else {
      steps.push_back({std::nullopt, std::string(content)});
    }
    at = key.find('[', close + 1);
  }
  return steps;
}

}  // namespace quillform::fuzz
