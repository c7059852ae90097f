// Native tests of decoding one key or value and of the pair splitter: which
// texts stay views of the body, how the store holds decoded texts, the ASCII
// mark and the measured shape of long texts.

#include "core_test_groups.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "decode/cpu_features.hpp"
#include "decode/decode_component.hpp"
#include "decode/pair_splitter.hpp"
#include "decode/percent_decode.hpp"
#include "decode/text_lender.hpp"
#include "decode/utf8_kernels.hpp"
#include "decode/utf8_widen.hpp"
#include "grouped/grouped_map.hpp"
#include "native_check.hpp"

namespace {

using namespace std::string_view_literals;
using native_check::characters_of;
using native_check::CountingMemory;

using quillform::decode_component;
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

// Keys decode as any component does, whatever their length and wherever
// they lie: the short keys' decoder reads on past a key's end, where the
// bytes that follow must not pass for its digits ("a%4" then "1..."), and
// not at all past the readable end (a key at the very end of its body, in
// a buffer of exactly its size, for the sanitizers).
void keys_decode_as_components_do() {
  static const char* const pieces[] = {"%5B", "%5D", "%5b", "%41", "%7F", "%7f", "%80", "%8z", "%9", "%C3%A9",
                                       "+",   "a",   "0",   "%",   "%%",  "\xC3\xA9", "\x80", "%2F", "%a0", "%00",
                                       "field_of_17_bytes"};
  static const char* const after[] = {"", "=x", "1=x", "41&a=b", "5B%5D%5B%5D%5B%5D%5B%5D%5B%5D%5B%5D%5B%5D%5B%5D%5B"};
  std::mt19937 random(20261220);
  bool same = true;
  CountingMemory memory;
  quillform::TextStore store(&memory);
  quillform::TextStore expected_store(&memory);
  for (int round = 0; round < 40000; ++round) {
    std::string key;
    const std::size_t size = random() % 40;
    while (key.size() < size) key += pieces[random() % std::size(pieces)];
    const std::string body = key + after[random() % std::size(after)];
    const std::unique_ptr<char[]> exact(new char[body.size()]);
    std::memcpy(exact.get(), body.data(), body.size());
    quillform::RawPair pair;
    pair.key = std::string_view(exact.get(), key.size());
    const Text expected = decode_component(pair.key, expected_store);
    const char* const readable_ends[] = {nullptr, exact.get() + body.size()};
    for (const char* readable_end : readable_ends) {
      const Text text = quillform::decode_key(pair, store, readable_end);
      same = same && text.bytes() == expected.bytes() && text.is_ascii() == expected.is_ascii();
    }
  }
  CHECK(same);
}

// Long decoded texts that are well-formed and not ASCII carry the shape the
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
      // Errors at the end, at the start and in the middle, where a
      // character breaks off or a continuation starts nothing.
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
      const quillform::Utf8Shape kept = text.shape();
      const quillform::Utf8Shape shape = quillform::measure_utf8(text.bytes());
      CHECK(kept.characters == shape.characters && kept.widest == shape.widest);
      CHECK(kept.characters == characters_of(text.bytes()));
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

// A lender for the tests: each room is a buffer of its own, settling moves
// the text to a buffer of its exact length (as a str cut to size may
// move), and either step can be refused.
class TestLender final : public quillform::TextLender {
 public:
  bool refuse_lend = false;
  bool refuse_settle = false;
  int lent = 0;
  int given_back = 0;
  std::vector<std::unique_ptr<std::string>> rooms;

  char* lend(std::size_t size) override {
    if (refuse_lend) return nullptr;
    ++lent;
    rooms.push_back(std::make_unique<std::string>(size, '\xAA'));
    return rooms.back()->data();
  }
  const char* settle_ascii(std::size_t used) override {
    if (refuse_settle) return nullptr;
    rooms.back() = std::make_unique<std::string>(rooms.back()->substr(0, used));
    return rooms.back()->data();
  }
  void give_back() override {
    ++given_back;
    rooms.pop_back();
  }
  bool holds(const Text& text) const {
    return std::any_of(rooms.begin(), rooms.end(), [&](const auto& room) {
      const char* const start = text.bytes().data();
      return start >= room->data() && start + text.bytes().size() <= room->data() + room->size();
    });
  }
};

// Long texts that decoding changes are decoded into the room a lender
// lends: an ASCII one becomes the whole of its settled room, any other
// stays in its room with its shape, and a repaired one goes to the store
// and gives its room back. A text that shows a character outside ASCII in
// its first 256 bytes goes to the store at once. Whatever the lender does,
// refusing included, the texts are those decoded without one.
void long_texts_are_decoded_into_lent_room() {
  std::string ascii;
  while (ascii.size() < 5000) ascii += "%7B%22id%22%3A+0%2C+%22a%22%3A+%22b+c%22%7D+";
  std::string latin;
  while (latin.size() < 5000) latin += "caf%C3%A9+";
  const std::string ill_formed = ascii + "%FF";
  enum class Goes { to_store, settled, in_room, given_back };
  const struct {
    std::string raw;
    Goes goes;
  } cases[] = {
      {ascii, Goes::settled},
      {ascii.substr(0, 4096), Goes::settled},  // the first length lent for
      {ascii.substr(0, 4095), Goes::to_store},
      {std::string(8192, '+'), Goes::settled},
      {ascii + "%E2%82%AC", Goes::in_room},  // ASCII up to its last character
      {ascii.substr(0, 256) + "%C3%A9" + ascii, Goes::in_room},
      {ill_formed, Goes::given_back},
      {ascii + "%C3", Goes::given_back},
      {latin, Goes::to_store},
      {latin + "%C3", Goes::to_store},
      {ascii.substr(0, 250) + "%C3%A9" + ascii, Goes::to_store},
      // One escape outside ASCII, across the end of the first 16 bytes or
      // of the first 32.
      {std::string(15, 'a') + "%C3+" + ascii, Goes::to_store},
      {std::string(31, 'a') + "%FF+" + ascii, Goes::to_store},
      {"\xC3\xA9+" + ascii, Goes::to_store},
      {std::string(5000, 'x'), Goes::to_store},  // unchanged: a view
  };
  for (const auto& c : cases) {
    CountingMemory memory;
    quillform::TextStore plain_store(&memory);
    const Text plain = decode_component(c.raw, plain_store);
    for (const int refusal : {0, 1, 2}) {
      TestLender lender;
      lender.refuse_lend = refusal == 1;
      lender.refuse_settle = refusal == 2;
      quillform::TextStore store(&memory, &lender);
      const Text text = decode_component(c.raw, store);
      CHECK(text.bytes() == plain.bytes() && text.is_ascii() == plain.is_ascii());
      CHECK(text.is_shaped() == plain.is_shaped());
      if (text.is_shaped()) {
        CHECK(text.shape().characters == plain.shape().characters && text.shape().widest == plain.shape().widest);
      }
      const bool asked = c.goes != Goes::to_store && refusal != 1;
      CHECK(lender.lent == (asked ? 1 : 0));
      CHECK(lender.given_back == (asked && c.goes == Goes::given_back ? 1 : 0));
      CHECK(text.is_lent() == (asked && c.goes == Goes::settled && refusal == 0));
      CHECK(lender.holds(text) == (asked && c.goes != Goes::given_back));
      if (text.is_lent()) {
        CHECK(text.bytes().data() == lender.rooms.back()->data() && lender.rooms.back()->size() == text.bytes().size());
      }
    }
  }
}

void splitter_stays_exhausted() {
  CountingMemory memory;
  PairSplitter splitter("a=1&", &memory);
  CHECK(splitter.next_pair().has_value());
  CHECK(!splitter.next_pair().has_value());
  CHECK(!splitter.next_pair().has_value());
}

}  // namespace

void run_decoding_tests() {
  plain_components_are_views_and_cost_nothing();
  changed_texts_are_written_to_the_store_and_marked_ascii_exactly();
  ascii_marks_of_short_texts_are_exact();
  keys_decode_as_components_do();
  long_decoded_texts_carry_their_shape();
  the_store_takes_few_chunks_and_never_moves_a_text();
  long_texts_are_decoded_into_lent_room();
  splitter_stays_exhausted();
}
