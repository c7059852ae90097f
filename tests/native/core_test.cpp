// Native tests of the Python-free core: what the Python tests cannot see,
// such as which texts stay views of the body and how many allocations a
// decode or a grouping costs.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode/byte_scan.hpp"
#include "decode/cpu_features.hpp"
#include "decode/decode_component.hpp"
#include "decode/pair_splitter.hpp"
#include "decode/percent_decode.hpp"
#include "decode/percent_decode_kernels.hpp"
#include "decode/segment_scan.hpp"
#include "decode/separator_masks.hpp"
#include "decode/utf8_kernels.hpp"
#include "decode/utf8_widen.hpp"
#include "grouped/fingerprint_match.hpp"
#include "grouped/grouped_map.hpp"
#include "grouped/keyed_hash.hpp"
#include "memory/memory_resource.hpp"
#include "native_check.hpp"

namespace {

using namespace std::string_view_literals;
using native_check::CountingMemory;

using quillform::decode_component;
using quillform::GroupedMap;
using quillform::PairSplitter;
using quillform::Text;

void plain_components_are_views_and_cost_nothing() {
  CountingMemory memory;
  const std::string body = "a long enough plain component, caf\xC3\xA9 %zz and % alone";
  quillform::TextStore store(&memory);
  const Text text = decode_component(body, store);
  CHECK(text.is_view());
  CHECK(text.bytes().data() == body.data());
  CHECK(text.bytes() == body);
  CHECK(memory.allocations == 0);
}

void changed_texts_are_written_to_the_store_and_marked_ascii_exactly() {
  const struct {
    std::string_view raw;
    std::string_view decoded;
    bool ascii;
  } cases[] = {
      {"a+long+enough+component+with+pluses", "a long enough component with pluses", true},
      {"a%20long%20enough%20component%20escaped", "a long enough component escaped", true},
      {"caf%C3%A9+au+lait", "caf\xC3\xA9 au lait", false},
      {"a long enough component, then \xFF", "a long enough component, then \xEF\xBF\xBD", false},
      {"%FF", "\xEF\xBF\xBD", false},
      {"%7F+%00", "\x7F \x00"sv, true},
  };
  for (const auto& c : cases) {
    CountingMemory memory;
    {
      quillform::TextStore store(&memory);
      const Text text = decode_component(c.raw, store);
      CHECK(!text.is_view());
      CHECK(text.bytes() == c.decoded);
      CHECK(text.is_ascii() == c.ascii);
      CHECK(memory.allocations == 1);
    }
    CHECK(memory.outstanding == 0);
  }
  // Unchanged texts are marked too, short or long.
  quillform::TextStore store(nullptr);
  CHECK(decode_component("plain", store).is_ascii());
  CHECK(decode_component("a plain text longer than sixteen bytes", store).is_ascii());
  CHECK(!decode_component("caf\xC3\xA9", store).is_ascii());
  CHECK(!decode_component("a longer text with caf\xC3\xA9 in it", store).is_ascii());
}

// Random short texts, around the lengths whose ASCII mark comes from the raw
// bytes, of escapes below, at and above 0x80, escapes that are none, and
// raw bytes outside ASCII: the mark says exactly whether the decoded bytes
// are all ASCII.
void ascii_marks_of_short_texts_are_exact() {
  static const char* const pieces[] = {"%41", "%7F", "%7f", "%80", "%8z", "%9", "%C3%A9", "%e2%82%ac", "+",
                                       "a", "%", "%%", "\xC3\xA9", "\x7F", "%2F", "%a0", "%F0%9F%98%80"};
  std::mt19937 random(20261219);
  bool exact = true;
  CountingMemory memory;
  quillform::TextStore store(&memory);
  for (int round = 0; round < 20000; ++round) {
    std::string raw;
    const std::size_t size = 12 + random() % 26;
    while (raw.size() < size) raw += pieces[random() % std::size(pieces)];
    const Text text = decode_component(raw, store);
    const std::string_view bytes = text.bytes();
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char byte) { return (byte & 0x80) == 0; });
    exact = exact && text.is_ascii() == ascii;
  }
  CHECK(exact);
}

// The characters that start in `bytes`: those that are no continuation.
std::size_t characters_of(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

// Long decoded texts that are well-formed and not ASCII carry the layout the
// decoder measured; every other text is converted as before, measured then.
void long_decoded_texts_carry_their_shape() {
  std::string greek;
  while (greek.size() < 2000) greek += "%CE%95%CE%BB+%F0%9F%98%80+a";
  std::string broken = greek;
  broken.replace(broken.size() - 10, 3, "%FF");
  const struct {
    std::string raw;
    bool shaped;
  } cases[] = {
      {greek, true},
      {greek.substr(0, 1023), false},  // short of the length that keeps a shape
      {greek.substr(0, 1024), true},
      {std::string(3000, '+'), false},  // ASCII
      {broken, false},                  // repaired
      {"caf\xC3\xA9 " + std::string(2000, 'x'), false},  // a view of the body
      {"caf\xC3\xA9+" + std::string(2000, 'x'), true},
      // Errors in each run and at the start of one, where the check of a
      // run begins.
      {std::string(3000, 'x') + "+%FF", false},
      {"%FF+" + std::string(3000, 'x'), false},
      {std::string(1499, 'x') + "%E2%82+" + std::string(1500, 'y'), false},
      {std::string(1500, 'x') + "%82%AC+" + std::string(1500, 'y'), false},
      {std::string(1498, 'x') + "%E2%82%AC+" + std::string(1500, 'y'), true},
  };
  for (const auto& c : cases) {
    CountingMemory memory;
    quillform::TextStore store(&memory);
    const Text text = decode_component(c.raw, store);
    CHECK(text.is_shaped() == c.shaped);
    // Whatever was kept in front, the bytes are those of the portable
    // decoding, repaired.
    std::string decoded(c.raw.size(), '\0');
    decoded.resize(quillform::percent_decode_with(quillform::SimdLevel::portable, c.raw.data(), c.raw.size(), 0,
                                                  decoded.data()));
    std::string expected(3 * decoded.size(), '\0');
    const std::size_t valid = quillform::valid_utf8_prefix_with(quillform::SimdLevel::portable, decoded);
    expected.resize(static_cast<std::size_t>(quillform::write_repaired(decoded, valid, expected.data()) - expected.data()));
    CHECK(text.bytes() == expected);
    if (c.shaped) {
      const quillform::Utf8Layout layout = text.layout();
      const quillform::Utf8Shape shape = quillform::measure_utf8(text.bytes());
      CHECK(layout.shape.characters == shape.characters && layout.shape.widest == shape.widest);
      for (std::size_t run = 1; run < quillform::kWidenRuns; ++run) {
        const std::size_t start = quillform::widen_run_start(text.bytes(), run);
        CHECK(layout.runs.characters[run - 1] == characters_of(text.bytes().substr(0, start)));
      }
      CHECK(!text.is_ascii() && !text.is_view());
    }
  }
}

// Many short decoded texts share a few chunks; a long one gets its own, and
// the texts written before it stay where they are.
void the_store_takes_few_chunks_and_never_moves_a_text() {
  CountingMemory memory;
  {
    quillform::TextStore store(&memory);
    std::vector<Text> texts;
    for (int i = 0; i < 2000; ++i) texts.push_back(decode_component("a+b%21", store));
    const std::string long_raw(1 << 20, '+');
    const Text long_text = decode_component(long_raw, store);
    CHECK(long_text.bytes() == std::string(1 << 20, ' '));
    bool all_right = true;
    for (const Text& text : texts) all_right = all_right && text.bytes() == "a b!";
    CHECK(all_right);
    CHECK(memory.allocations <= 6);
  }
  CHECK(memory.outstanding == 0);
}

void grouping_keeps_views_of_the_body_and_releases_everything() {
  CountingMemory memory;
  {
    const std::string body =
        "first-long-key-name=first-long-value-text&first-long-key-name=second+long+value-with-a-plus";
    GroupedMap map = quillform::group_pairs(body, &memory);
    CHECK(map.entries().size() == 1);
    CHECK(map.entries()[0].key == "first-long-key-name");
    CHECK(map.entries()[0].key.is_view() && map.entries()[0].key.bytes().data() == body.data());
    CHECK(map.entries()[0].values.size() == 2);
    CHECK(map.entries()[0].values[0].is_view());
    CHECK(!map.entries()[0].values[1].is_view());
    CHECK(map.entries()[0].values[1] == "second long value-with-a-plus");
  }
  CHECK(memory.outstanding == 0);
}

// Keys alike in length and outer bytes share a fingerprint in the small
// map's linear stage; they must still be told apart there, and after the
// map has moved on to its hashed index.
void alike_keys_group_apart_before_and_after_hashing() {
  for (const int keys : {3, 31, 32, 33, 80}) {
    std::string body;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < keys; ++i) {
        body += "same-head-" + std::to_string(1000 + i) + "-same-tail=" + std::to_string(round) + "&";
      }
      body += "=e&a=&ab=&abc=&";
    }
    CountingMemory memory;
    {
      GroupedMap map = quillform::group_pairs(body, &memory);
      CHECK(map.entries().size() == static_cast<std::size_t>(keys) + 4);
      bool all_right = true;
      for (const auto& entry : map.entries()) all_right = all_right && entry.values.size() == 2;
      CHECK(all_right);
      CHECK(map.entries()[0].key == "same-head-1000-same-tail");
      CHECK(map.entries()[static_cast<std::size_t>(keys)].key == "");
    }
    CHECK(memory.outstanding == 0);
  }
}

// A key's first value lives in its entry; more values move to a block that
// grows, keeps their order and is handed back with the map.
void many_values_of_a_key_keep_their_order() {
  CountingMemory memory;
  {
    std::string body;
    for (int i = 0; i < 1000; ++i) body += "k=" + std::to_string(i) + "&other" + std::to_string(i % 2) + "=x&";
    GroupedMap map = quillform::group_pairs(body, &memory);
    CHECK(map.entries().size() == 3);
    const auto& values = map.entries()[0].values;
    CHECK(values.size() == 1000);
    bool in_order = true;
    for (std::size_t i = 0; i < values.size(); ++i) in_order = in_order && values[i] == std::to_string(i);
    CHECK(in_order);
    CHECK(map.entries()[1].values.size() == 500);
  }
  CHECK(memory.outstanding == 0);
}

void splitter_stays_exhausted() {
  CountingMemory memory;
  PairSplitter splitter("a=1&", &memory);
  CHECK(splitter.next_pair().has_value());
  CHECK(!splitter.next_pair().has_value());
  CHECK(!splitter.next_pair().has_value());
}

}  // namespace

// Every length around the word sizes, with a difference at every position
// and with the lengths apart by one.
void same_bytes_sees_every_difference() {
  bool all_right = true;
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::string a(size, 'k');
    all_right = all_right && quillform::scan::same_bytes(a, std::string(size, 'k'));
    all_right = all_right && !quillform::scan::same_bytes(a, std::string(size + 1, 'k'));
    for (std::size_t at = 0; at < size; ++at) {
      std::string b = a;
      b[at] = 'j';
      all_right = all_right && !quillform::scan::same_bytes(a, b);
    }
  }
  CHECK(all_right);
}

// SipHash-1-3 written out the plain way, byte by byte, to check the word
// loads of the real one at every length around the word size.
std::uint64_t reference_siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ull, v3 = k1 ^ 0x7465646279746573ull;
  const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  const auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  const std::size_t size = bytes.size();
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    v3 ^= word; round(); v0 ^= word;
  }
  std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
  for (std::size_t i = size & ~std::size_t{7}; i < size; ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i & 7));
  }
  v3 ^= last; round(); v0 ^= last;
  v2 ^= 0xff; round(); round(); round();
  return v0 ^ v1 ^ v2 ^ v3;
}

void keyed_hash_matches_the_plain_siphash() {
  const quillform::HashKey key{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
  std::string bytes;
  bool all_right = true;
  for (int size = 0; size <= 40; ++size) {
    all_right = all_right && quillform::keyed_hash(key, bytes) == reference_siphash13(key.k0, key.k1, bytes);
    bytes += static_cast<char>(0xA0 + size);
  }
  CHECK(all_right);
}

// The wide kernels of decoding against the portable ones, on every level
// this processor runs. The kernels work in blocks of 32 or 64 bytes, with
// escapes and characters that straddle two blocks and tails shorter than a
// block: texts are placed at every offset around those boundaries.
namespace kernel_levels {

using quillform::SimdLevel;

std::string decoded_with(SimdLevel level, std::string_view raw, std::size_t first) {
  // Exactly the input's length, so that a write past the end is caught
  // under the sanitizers.
  const std::unique_ptr<char[]> out(new char[raw.size()]);
  const std::size_t length = quillform::percent_decode_with(level, raw.data(), raw.size(), first, out.get());
  return std::string(out.get(), length);
}

// Whether every level decodes and validates `text` as the portable kernels
// do. The text is copied to a buffer of its exact length, so that a read
// past the end is caught under the sanitizers too.
bool levels_agree(std::string_view text) {
  const std::unique_ptr<char[]> copy(new char[text.size()]);
  std::copy(text.begin(), text.end(), copy.get());
  const std::string_view raw(copy.get(), text.size());
  const std::size_t first = quillform::first_change_with(SimdLevel::portable, raw.data(), raw.size());
  const std::string decoded = decoded_with(SimdLevel::portable, raw, first);
  // The portable level's sixteen-byte blocks against the same kernels one
  // byte at a time.
  bool agree = quillform::percent_kernels::first_change_bytes_from(raw.data(), raw.size(), 0) == first;
  {
    const std::unique_ptr<char[]> out(new char[raw.size()]);
    std::copy(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(first), out.get());
    const char* const end = quillform::percent_kernels::decode_bytes_from(raw.data(), raw.size(), first, out.get() + first);
    agree = agree && std::string_view(out.get(), static_cast<std::size_t>(end - out.get())) == decoded;
  }
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    agree = agree && quillform::first_change_with(level, raw.data(), raw.size()) == first;
    agree = agree && decoded_with(level, raw, first) == decoded;
    const std::unique_ptr<char[]> decoded_copy(new char[decoded.size()]);
    std::copy(decoded.begin(), decoded.end(), decoded_copy.get());
    for (const std::string_view bytes : {raw, std::string_view(decoded_copy.get(), decoded.size())}) {
      const quillform::Utf8Scan expected = quillform::scan_utf8_with(SimdLevel::portable, bytes);
      const quillform::Utf8Scan scan = quillform::scan_utf8_with(level, bytes);
      agree = agree && quillform::valid_utf8_prefix_with(level, bytes) == expected.valid;
      agree = agree && scan.valid == expected.valid && scan.ascii == expected.ascii;
      // The scan that measures as it validates: the same answer, and the
      // shape of every well-formed text.
      const quillform::Utf8MeasuredScan measured = quillform::scan_measure_utf8_with(level, bytes);
      agree = agree && measured.scan.valid == expected.valid && measured.scan.ascii == expected.ascii;
      if (expected.valid == bytes.size()) {
        const quillform::Utf8Shape shape = quillform::measure_utf8_with(SimdLevel::portable, bytes);
        agree = agree && measured.shape.characters == shape.characters && measured.shape.widest == shape.widest;
      }
    }
  }
  return agree;
}

// Random texts of the pieces that decoding and validation tell apart.
void random_texts_decode_alike_at_every_level() {
  static const char* const pieces[] = {
      "%", "+", "a", "Z", "0", "9", "f", "F", "g", " ", "%4", "%41", "%e2%82%ac", "%CE%95", "%f0%9f%98%80",
      "%ZZ", "%%", "%2", "%C3", "%ED%A0%80", "%F4%90%80%80", "%C0%AF", "\xC3\xA9", "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC1\xBF", "\x80", "\xBF",
      "\xFF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98",
  };
  std::mt19937 random(20261218);
  bool all_agree = true;
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 80, 'x');
    const std::size_t count = random() % 60;
    for (std::size_t k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    all_agree = all_agree && levels_agree(text);
  }
  CHECK(all_agree);
}

// Every three bytes from the classes that UTF-8 tells apart, at offsets
// around the first block boundaries, before nothing, one byte or a block.
void byte_sequences_validate_alike_across_block_boundaries() {
  static const unsigned char bytes[] = {0x00, 0x25, 0x2B, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                        0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                        0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
  bool all_agree = true;
  for (const std::size_t offset : {28, 29, 30, 31, 32, 60, 61, 62, 63, 64, 65, 95, 125, 126, 127, 128}) {
    for (const unsigned char a : bytes) {
      for (const unsigned char b : bytes) {
        for (const unsigned char c : bytes) {
          for (const std::size_t tail : {0, 1, 40}) {
            // Plain ASCII before, or a character that ends just before.
            std::string text(offset, 'x');
            if ((a ^ b ^ c) & 1) text.replace(offset - 3, 3, "\xE2\x82\xAC");
            text.push_back(static_cast<char>(a));
            text.push_back(static_cast<char>(b));
            text.push_back(static_cast<char>(c));
            text.append(tail, 'y');
            all_agree = all_agree && levels_agree(text);
          }
        }
      }
    }
  }
  CHECK(all_agree);
}

// The ASCII answer must be exact: one byte of 0x80 or above anywhere makes a
// text not ASCII, also far into a long text and in its last block.
void ascii_is_exact_at_every_level() {
  bool exact = true;
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    for (std::size_t size = 0; size <= 200; ++size) {
      const std::string plain(size, 'q');
      exact = exact && quillform::scan_utf8_with(level, plain).ascii;
      for (std::size_t at = 0; at < size; ++at) {
        std::string text = plain;
        text[at] = '\x80';
        const quillform::Utf8Scan scan = quillform::scan_utf8_with(level, text);
        exact = exact && !scan.ascii && scan.valid == at;
      }
    }
  }
  CHECK(exact);
}

// Long texts, which the default entry points hand to the best level.
void long_texts_decode_as_the_portable_kernels_do() {
  std::string prose;
  while (prose.size() < 100000) prose += "na%C3%AFve+caf%C3%A9+%CE%95%CE%BB%CE%BB%F0%9F%98%80+100%25+%zz+%";
  CHECK(levels_agree(prose));
  const std::string decoded = decoded_with(SimdLevel::portable, prose, 0);
  const std::unique_ptr<char[]> out(new char[prose.size()]);
  CHECK(std::string_view(out.get(), quillform::percent_decode(prose.data(), prose.size(), 0, out.get())) ==
        decoded);
  CHECK(quillform::first_change(prose.data(), prose.size()) == 2);
  CHECK(quillform::valid_utf8_prefix(decoded) == decoded.size());
  std::string broken = decoded;
  broken[broken.size() - 5] = '\xFF';
  CHECK(quillform::valid_utf8_prefix(broken) == broken.size() - 5);
}

// The default check, which the repair calls right after each fault, looks
// at a short head before the wide kernels: faults at every position near
// it, after characters of every length that straddle its end.
bool default_check_agrees(const std::string& text) {
  const std::unique_ptr<char[]> copy(new char[text.size()]);
  std::copy(text.begin(), text.end(), copy.get());
  const std::string_view bytes(copy.get(), text.size());
  return quillform::valid_utf8_prefix(bytes) == quillform::valid_utf8_prefix_with(SimdLevel::portable, bytes);
}

void faults_near_the_start_are_found_exactly() {
  static const char* const fillers[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  static const char* const faults[] = {"", "\xFF", "\xE2\x82x", "\xED\xA0\x80", "\xC0\x80", "\x80", "\xF0\x9F\x98"};
  bool exact = true;
  for (const char* const filler : fillers) {
    for (const char* const fault : faults) {
      for (std::size_t pad = 0; pad < 4; ++pad) {
        std::string text(pad, 'p');
        for (std::size_t count = 0; count <= 12; ++count) {
          exact = exact && default_check_agrees(text + fault + std::string(100, 'z'));
          text += filler;
          text += 'b';
        }
      }
    }
  }
  CHECK(exact);
}

}  // namespace kernel_levels

// Measuring and widening well-formed text at every level against a decoder
// of the test's own. The wide kernels step through windows of twelve bytes
// within blocks of 64, cut long texts into runs, and may store a full
// register past the characters of a step: texts of every mix of character
// lengths are placed at every alignment, and written into buffers of
// exactly their character count, with a guard behind that must stay
// untouched.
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
// With `runs`, the counts of characters before the runs are given.
template <class Unit>
bool widens_exactly(SimdLevel level, std::string_view text, const std::vector<std::uint32_t>& points,
                    const quillform::Utf8RunStarts* runs = nullptr) {
  std::vector<Unit> out(points.size() + kGuard, Unit{0x5A});
  quillform::widen_utf8_with(level, text, out.data(), runs);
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
  // The counts of characters before the runs, as the decoder gives them.
  quillform::Utf8RunStarts runs{};
  for (std::size_t run = 1; run < quillform::kWidenRuns; ++run) {
    runs.characters[run - 1] = characters_of(text.substr(0, quillform::widen_run_start(text, run)));
  }
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    if (widest <= 0xFF) exact = exact && widens_exactly<std::uint8_t>(level, text, points, &runs);
    if (widest <= 0xFFFF) exact = exact && widens_exactly<std::uint16_t>(level, text, points, &runs);
    exact = exact && widens_exactly<std::uint32_t>(level, text, points, &runs);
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

// Texts long enough to be cut into runs, at lengths around the cut and with
// the cut points falling inside characters of every length.
void long_texts_widen_exactly_in_runs() {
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

}  // namespace widening

// The sixteen-byte block kernels (SSE2 on x86-64, NEON on aarch64) against
// the portable code, on texts of every length up to 200 at every alignment
// of a block, with the bytes they look for at every position.
namespace block_kernels {

namespace scan = quillform::scan;

// Room for a text of up to 200 bytes at any of the sixteen alignments. The
// texts end where the buffer ends, so a read past the end is caught under
// the sanitizers.
class Placed {
 public:
  Placed(std::size_t offset, std::size_t size) : buffer_(new char[offset + size]), data_(buffer_.get() + offset) {}
  char* data() { return data_; }

 private:
  std::unique_ptr<char[]> buffer_;
  char* data_;
};

// Each text of one filler byte has a first mark at `at` and a second one
// further on; the searches must find the first, and agree with
// the portable ones also where a byte differs from a sought one only in its
// high bit ('&' | 0x80).
void searches_agree_with_the_portable_ones() {
  static const char fillers[] = {'q', '\xA6', '\x7F'};
  static const char marks[] = {'&', '\x80', '\xFF', '='};
  bool agree = true;
  for (std::size_t size = 0; size <= 200; ++size) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      Placed placed(offset, size);
      char* const text = placed.data();
      for (const char filler : fillers) {
        std::fill(text, text + size, filler);
        for (const char mark : marks) {
          for (std::size_t at = 0; at <= size; ++at) {
            const std::size_t second = at + 1 + (at + size) % 23;
            if (at < size) text[at] = mark;
            if (second < size) text[second] = mark;
            agree = agree && scan::find_either(text, size, mark, '=') == scan::portable::find_either(text, size, mark, '=');
            agree = agree && scan::find_either(text, size, '%', mark) == scan::portable::find_either(text, size, '%', mark);
            agree = agree && scan::find_byte(text, size, mark) == scan::portable::find_either(text, size, mark, mark);
            agree = agree && scan::find_non_ascii(text, size) == scan::portable::find_non_ascii(text, size);
            agree = agree && scan::is_ascii(text, size) == (scan::portable::find_non_ascii(text, size) == size);
            if (at < size) text[at] = filler;
            if (second < size) text[second] = filler;
          }
        }
      }
    }
  }
  CHECK(agree);
}

bool segment_scans_agree(std::string_view segment, std::size_t offset) {
  Placed placed(offset, segment.size());
  std::copy(segment.begin(), segment.end(), placed.data());
  return quillform::scan_segment(placed.data(), segment.size()) ==
         quillform::scan_segment_portable(placed.data(), segment.size());
}

// Every place of the first '=' and of the first '&' in segments of up to
// `largest` bytes, with a byte that needs decoding before, between or after
// them; then random bodies of up to `most_pieces` of the pieces that the
// splitter tells apart, long enough for runs of '&' and for the values that
// it stops classifying. Each case is checked at some offset from an aligned
// block; true when every check holds.
bool every_segment_case_holds(std::size_t largest, std::size_t most_pieces,
                              bool (*holds)(std::string_view body, std::size_t offset)) {
  static const char specials[] = {'%', '+', '\x80', '\xFF'};
  bool all_hold = true;
  for (std::size_t size = 0; size <= largest; size += size < 70 ? 1 : 7) {
    for (std::size_t equals = 0; equals <= size; ++equals) {
      for (std::size_t end = 0; end <= size; end += size <= 48 ? 1 : 1 + end / 40) {
        for (std::size_t kind = 0; kind <= std::size(specials); ++kind) {
          std::string segment(size, 'v');
          if (kind < std::size(specials) && size > 0) segment[(equals * 7 + end * 3 + kind) % size] = specials[kind];
          if (equals < size) segment[equals] = '=';
          if (end < size) segment[end] = '&';
          all_hold = all_hold && holds(segment, (size + equals + end) % 16);
        }
      }
    }
  }
  static const char* const pieces[] = {"&", "=", "%", "+", "a", "%41", "\x80", "\xC3\xA9", "&&", "==",
                                       "abcdefghijklmnop", "abcdefghijklmnopqrstuvwxyz0123456789",
                                       "&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&"};
  std::mt19937 random(20261219);
  for (int round = 0; round < 20000; ++round) {
    std::string body;
    const std::size_t count = random() % most_pieces;
    for (std::size_t k = 0; k < count; ++k) body += pieces[random() % std::size(pieces)];
    all_hold = all_hold && holds(body, random() % 16);
  }
  return all_hold;
}

// Segments of up to three blocks.
void segment_scans_agree_with_the_portable_one() { CHECK(every_segment_case_holds(48, 24, segment_scans_agree)); }

// The pairs of a body as a plain reading of the rules gives them: split at
// every '&', empty segments dropped, the first '=' ends the key, and a part is
// plain when it holds no '+', '%' or byte of 0x80 and above.
std::vector<quillform::RawPair> model_pairs(std::string_view body) {
  const auto plain = [](std::string_view part) {
    return std::none_of(part.begin(), part.end(), [](char byte) {
      return byte == '+' || byte == '%' || static_cast<unsigned char>(byte) >= 0x80;
    });
  };
  std::vector<quillform::RawPair> pairs;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t ampersand = std::min(body.find('&', start), body.size());
    const std::string_view segment = body.substr(start, ampersand - start);
    start = ampersand + 1;
    if (segment.empty()) continue;
    quillform::RawPair pair;
    const std::size_t equals = segment.find('=');
    pair.key = segment.substr(0, equals);
    pair.value = equals == std::string_view::npos ? std::string_view() : segment.substr(equals + 1);
    pair.key_plain = plain(pair.key);
    pair.value_plain = plain(pair.value);
    pairs.push_back(pair);
  }
  return pairs;
}

// The splitter's pairs of `body`, placed at `offset` from an aligned block.
bool splitter_agrees_with_the_model(std::string_view body, std::size_t offset) {
  Placed placed(offset, body.size());
  std::copy(body.begin(), body.end(), placed.data());
  const std::string_view placed_body(placed.data(), body.size());
  const std::vector<quillform::RawPair> expected = model_pairs(placed_body);
  CountingMemory memory;
  PairSplitter splitter(placed_body, &memory);
  quillform::RawPair pair;
  std::size_t count = 0;
  while (splitter.next_raw_pair(pair)) {
    if (count >= expected.size()) return false;
    const quillform::RawPair& want = expected[count++];
    // Views of the body, at the very same bytes.
    if (pair.key.data() != want.key.data() || pair.key.size() != want.key.size()) return false;
    if (pair.value != want.value || (!pair.value.empty() && pair.value.data() != want.value.data())) return false;
    if (pair.key_plain != want.key_plain || pair.value_plain != want.value_plain) return false;
  }
  return count == expected.size() && splitter.remaining().empty();
}

// The block masks against the portable ones at every length around a window
// and every alignment, with each kind of byte at every place.
void separator_masks_agree_with_the_portable_ones() {
  static const char kinds[] = {'&', '=', '%', '+', '\x80', '\xFF', '\x7F', 'a'};
  bool agree = true;
  for (std::size_t size = 1; size <= 80; ++size) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      Placed placed(offset, size);
      char* const text = placed.data();
      for (const char kind : kinds) {
        std::fill(text, text + size, 'v');
        for (std::size_t at = 0; at < size; ++at) {
          text[at] = kind;
          text[(at * 7 + 3) % size] = kinds[at % std::size(kinds)];
          agree = agree && quillform::separator_masks(text, size) == quillform::separator_masks_portable(text, size);
        }
      }
    }
  }
  CHECK(agree);
}

// Segments of up to three windows, and bodies of many pairs.
void splitter_agrees_with_the_model_of_the_rules() {
  CHECK(every_segment_case_holds(140, 40, splitter_agrees_with_the_model));
}

// Every pattern of equal lanes, at every 4-byte alignment of a block, with
// the other lanes different from the fingerprint in one bit each.
void fingerprint_matches_agree_with_the_portable_ones() {
  bool agree = true;
  for (std::size_t first = 0; first < 8; ++first) {
    for (std::uint32_t pattern = 0; pattern < 16; ++pattern) {
      for (unsigned bit = 0; bit < 32; ++bit) {
        const std::uint32_t fingerprint = 0x9E3779B9u ^ (pattern * 0x01010101u);
        std::uint32_t lanes[12] = {};
        for (unsigned k = 0; k < 4; ++k) {
          lanes[first + k] = (pattern >> k & 1) != 0 ? fingerprint : fingerprint ^ (1u << ((bit + 8 * k) % 32));
        }
        const std::uint32_t matches = quillform::matching_fingerprints(lanes + first, fingerprint);
        agree = agree && matches == pattern;
        agree = agree && matches == quillform::matching_fingerprints_portable(lanes + first, fingerprint);
      }
    }
  }
  CHECK(agree);
}

}  // namespace block_kernels

int main() {
  plain_components_are_views_and_cost_nothing();
  changed_texts_are_written_to_the_store_and_marked_ascii_exactly();
  ascii_marks_of_short_texts_are_exact();
  long_decoded_texts_carry_their_shape();
  the_store_takes_few_chunks_and_never_moves_a_text();
  grouping_keeps_views_of_the_body_and_releases_everything();
  alike_keys_group_apart_before_and_after_hashing();
  keyed_hash_matches_the_plain_siphash();
  many_values_of_a_key_keep_their_order();
  splitter_stays_exhausted();
  same_bytes_sees_every_difference();
  kernel_levels::random_texts_decode_alike_at_every_level();
  kernel_levels::byte_sequences_validate_alike_across_block_boundaries();
  kernel_levels::ascii_is_exact_at_every_level();
  kernel_levels::long_texts_decode_as_the_portable_kernels_do();
  kernel_levels::faults_near_the_start_are_found_exactly();
  widening::random_texts_widen_exactly_at_every_level();
  widening::characters_widen_exactly_across_block_ends();
  widening::long_texts_widen_exactly_in_runs();
  block_kernels::searches_agree_with_the_portable_ones();
  block_kernels::segment_scans_agree_with_the_portable_one();
  block_kernels::separator_masks_agree_with_the_portable_ones();
  block_kernels::splitter_agrees_with_the_model_of_the_rules();
  block_kernels::fingerprint_matches_agree_with_the_portable_ones();
  std::printf("kernel levels checked:");
  for (const quillform::SimdLevel level : quillform::runnable_simd_levels()) {
    std::printf(" %s", quillform::simd_level_name(level));
  }
  std::printf("\n");
  return native_check::report();
}
