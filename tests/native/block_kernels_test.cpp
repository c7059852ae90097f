// Native tests of the sixteen-byte block kernels against the portable code:
// searches, the segment scan, the separator masks, the splitter and the
// fingerprint match.

#include "core_test_groups.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode/byte_scan.hpp"
#include "decode/pair_splitter.hpp"
#include "decode/segment_scan.hpp"
#include "decode/separator_masks.hpp"
#include "grouped/fingerprint_match.hpp"
#include "native_check.hpp"

namespace {

using native_check::CountingMemory;
using quillform::PairSplitter;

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

// The same pair, as views of the very same bytes of the body.
bool same_raw_pair(const quillform::RawPair& pair, const quillform::RawPair& want) {
  if (pair.key.data() != want.key.data() || pair.key.size() != want.key.size()) return false;
  if (pair.value != want.value || (!pair.value.empty() && pair.value.data() != want.value.data())) return false;
  return pair.key_plain == want.key_plain && pair.value_plain == want.value_plain;
}

// The splitter's pairs of `body`, placed at `offset` from an aligned block,
// split with its own cursor and with a cursor of the caller's.
bool splitter_agrees_with_the_model(std::string_view body, std::size_t offset) {
  Placed placed(offset, body.size());
  std::copy(body.begin(), body.end(), placed.data());
  const std::string_view placed_body(placed.data(), body.size());
  const std::vector<quillform::RawPair> expected = model_pairs(placed_body);
  CountingMemory memory;
  PairSplitter splitter(placed_body, &memory);
  const PairSplitter other(placed_body, &memory);
  PairSplitter::Cursor cursor = other.start();
  quillform::RawPair pair;
  quillform::RawPair pair_by_cursor;
  std::size_t count = 0;
  for (;;) {
    const bool more = splitter.next_raw_pair(pair);
    if (other.next_raw_pair(cursor, pair_by_cursor) != more) return false;
    if (!more) break;
    if (count >= expected.size()) return false;
    const quillform::RawPair& want = expected[count++];
    if (!same_raw_pair(pair, want) || !same_raw_pair(pair_by_cursor, want)) return false;
    if (splitter.remaining().data() != other.remaining(cursor).data()) return false;
  }
  return count == expected.size() && splitter.remaining().empty() && other.remaining(cursor).empty();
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

}  // namespace

void run_block_kernel_tests() {
  block_kernels::searches_agree_with_the_portable_ones();
  block_kernels::segment_scans_agree_with_the_portable_one();
  block_kernels::separator_masks_agree_with_the_portable_ones();
  block_kernels::splitter_agrees_with_the_model_of_the_rules();
  block_kernels::fingerprint_matches_agree_with_the_portable_ones();
}
