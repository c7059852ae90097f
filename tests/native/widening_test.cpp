// Native tests of measuring and widening UTF-8 into fixed-width characters
// at every level this processor runs.

#include "core_test_groups.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode/cpu_features.hpp"
#include "decode/utf8_kernels.hpp"
#include "decode/utf8_widen.hpp"
#include "native_check.hpp"

namespace {

using namespace std::string_view_literals;
using native_check::characters_of;

// Measuring and widening well-formed text at every level against a decoder
// of the test's own. The wide kernels take blocks of 32 bytes at fixed
// steps, read up to four bytes before each, choose a reading by what a
// block holds, and may store a full register past the characters of a
// block: texts of every mix of character lengths are placed at every
// alignment, and written into buffers of exactly their character count,
// with a guard behind that must stay untouched.
namespace widening {

using quillform::SimdLevel;

std::vector<std::uint32_t> code_points_of(std::string_view text) {
  std::vector<std::uint32_t> points;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) point = point << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    points.push_back(point);
    at += length;
  }
  return points;
}

std::uint32_t widest_of(const std::vector<std::uint32_t>& points) {
  const std::uint32_t top = points.empty() ? 0 : *std::max_element(points.begin(), points.end());
  return top < 0x80 ? 0x7F : top < 0x100 ? 0xFF : top < 0x10000 ? 0xFFFF : 0x10FFFF;
}

constexpr std::size_t kGuard = 40;

// Whether `level` writes exactly the code points into units of `Unit`.
template <class Unit>
bool widens_exactly(SimdLevel level, std::string_view text, const std::vector<std::uint32_t>& points) {
  std::vector<Unit> out(points.size() + kGuard, Unit{0x5A});
  quillform::widen_utf8_with(level, text, out.data());
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (out[k] != points[k]) return false;
  }
  return std::all_of(out.begin() + static_cast<std::ptrdiff_t>(points.size()), out.end(),
                     [](Unit unit) { return unit == Unit{0x5A}; });
}

// Every level, into every unit wide enough, with the text at `offset` in a
// buffer of its exact length.
bool levels_widen_exactly(std::string_view source, std::size_t offset) {
  const std::unique_ptr<char[]> copy(new char[offset + source.size()]);
  std::copy(source.begin(), source.end(), copy.get() + offset);
  const std::string_view text(copy.get() + offset, source.size());
  const std::vector<std::uint32_t> points = code_points_of(text);
  const std::uint32_t widest = widest_of(points);
  bool exact = true;
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    const quillform::Utf8Shape shape = quillform::measure_utf8_with(level, text);
    exact = exact && shape.characters == points.size() && shape.widest == widest;
    const quillform::Utf8MeasuredScan measured = quillform::scan_measure_utf8_with(level, text);
    exact = exact && measured.scan.valid == text.size() && measured.shape.characters == points.size() &&
            measured.shape.widest == widest;
    if (widest <= 0xFF) exact = exact && widens_exactly<std::uint8_t>(level, text, points);
    if (widest <= 0xFFFF) exact = exact && widens_exactly<std::uint16_t>(level, text, points);
    exact = exact && widens_exactly<std::uint32_t>(level, text, points);
  }
  const quillform::Utf8Shape shape = quillform::measure_utf8(text);
  return exact && shape.characters == points.size() && shape.widest == widest;
}

// Texts drawn from characters of each length, with the smallest and largest
// code point of each, in runs of ASCII or none, none longer than `longest`
// bytes.
std::string random_text(std::mt19937& random, std::size_t size, int longest) {
  static const std::string_view by_length[4][6] = {
      {"a", " ", "\x7F", "Z", "\x00"sv, "."},
      {"\xC2\x80", "\xC3\xBF", "\xC3\xA9", "\xCE\xA9", "\xD0\xB6", "\xDF\xBF"},
      {"\xE0\xA0\x80", "\xE2\x82\xAC", "\xE6\x97\xA5", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF"},
      {"\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF3\xA0\x80\x80", "\xF4\x8F\xBF\xBF", "\xF0\x9F\x8E\x89",
       "\xF1\x80\x80\x80"},
  };
  // Mostly one kind of character at a time, as prose in one script is.
  std::string text;
  const std::size_t ascii_runs = random() % 3;  // none, short or long runs
  while (text.size() < size) {
    const int length = static_cast<int>(random() % static_cast<unsigned>(longest));
    const std::size_t count = 1 + random() % 12;
    for (std::size_t k = 0; k < count; ++k) text += by_length[length][random() % 6];
    if (ascii_runs != 0) text.append(random() % (ascii_runs == 1 ? 3 : 40), 'q');
  }
  return text;
}

void random_texts_widen_exactly_at_every_level() {
  std::mt19937 random(1218);
  bool exact = true;
  for (int round = 0; round < 6000; ++round) {
    const int longest = 1 + round % 4;
    const std::size_t size = round % 10 == 0 ? 1000 + random() % 3000 : random() % 300;
    exact = exact && levels_widen_exactly(random_text(random, size, longest), random() % 32);
  }
  CHECK(exact);
}

// Every pair of characters of two lengths at every position of the first
// blocks, behind ASCII: each window the table has for them, and the block
// ends that cut them.
void characters_widen_exactly_across_block_ends() {
  static const char* const characters[] = {"e", "\xC3\xA9", "\xD0\xB6", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  bool exact = true;
  for (std::size_t before = 0; before < 80; ++before) {
    for (const char* const first : characters) {
      for (const char* const second : characters) {
        for (const std::size_t after : {0, 13, 70}) {
          std::string text(before, 'x');
          for (int k = 0; k < 5; ++k) {
            text += first;
            text += second;
          }
          text.append(after, 'y');
          exact = exact && levels_widen_exactly(text, before % 7);
        }
      }
    }
  }
  CHECK(exact);
}

// Long texts of one character repeated, at a hundred lengths each, so that
// the last block and the reference's part end inside characters of every
// length, and long prose with characters of every length.
void long_texts_widen_exactly() {
  static const char* const characters[] = {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xCE\xA9z"};
  bool exact = true;
  for (const char* const character : characters) {
    for (std::size_t size = 1000; size < 1100; ++size) {
      std::string text;
      while (text.size() < size) text += character;
      exact = exact && levels_widen_exactly(text, 0);
    }
    std::string prose;
    while (prose.size() < 200000) prose += std::string("plain words ") + character + character;
    exact = exact && levels_widen_exactly(prose, 3);
  }
  CHECK(exact);
}

// A four-byte character at every place of texts of one other length of
// character, around the sizes where the blocks begin and end: the block
// that holds its lead, or whose first bytes continue it, must take the
// reading of any length, and the blocks beside it may not.
void four_byte_characters_widen_exactly_at_every_place() {
  static const char* const fillers[] = {"a", "\xD0\xB6", "\xE6\x97\xA5"};
  bool exact = true;
  for (const char* const filler : fillers) {
    for (std::size_t size = 60; size < 140; size += 3) {
      std::string text;
      while (text.size() < size) text += filler;
      for (std::size_t place = 0; place <= text.size(); place += std::string_view(filler).size()) {
        std::string with_emoji = text;
        with_emoji.insert(place, "\xF0\x9F\x98\x80");
        exact = exact && levels_widen_exactly(with_emoji, 0);
      }
    }
  }
  CHECK(exact);
}

}  // namespace widening

}  // namespace

void run_widening_tests() {
  widening::random_texts_widen_exactly_at_every_level();
  widening::characters_widen_exactly_across_block_ends();
  widening::long_texts_widen_exactly();
  widening::four_byte_characters_widen_exactly_at_every_place();
}
