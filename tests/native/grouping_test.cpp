// Native tests of the grouped map: views of the body, keys that share a
// fingerprint, a key's many values, and the byte comparison and keyed hash
// beneath the index.

#include "core_test_groups.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decode/byte_scan.hpp"
#include "decode/decode_component.hpp"
#include "decode/pair_splitter.hpp"
#include "grouped/grouped_map.hpp"
#include "grouped/keyed_hash.hpp"
#include "grouped/value_list.hpp"
#include "native_check.hpp"

namespace {

using native_check::CountingMemory;

using quillform::decode_component;
using quillform::GroupedMap;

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

// Values of the previous pair's key, filed right after a new key has made
// the entries move (at every growth of theirs, and where the index is sized
// for the keys ahead): they go to that key's entry, in order, and the first
// key is still found through the index.
void the_previous_key_follows_its_entry_when_the_entries_move() {
  for (int keys = 1; keys <= 80; ++keys) {
    std::string body;
    for (int i = 0; i < keys; ++i) body += "key" + std::to_string(i) + "=" + std::to_string(i) + "&";
    const std::string last = "key" + std::to_string(keys - 1);
    body += last + "=second&" + last + "=third&key0=again";
    CountingMemory memory;
    {
      GroupedMap map = quillform::group_pairs(body, &memory);
      CHECK(map.entries().size() == static_cast<std::size_t>(keys));
      const auto& values = map.entries().back().values;
      CHECK(map.entries().back().key == last);
      CHECK(values.size() == (keys == 1 ? 4u : 3u));
      CHECK(values[1] == "second" && values[2] == "third");
      const auto& first = map.entries().front().values;
      CHECK(first[first.size() - 1] == "again");
    }
    CHECK(memory.outstanding == 0);
  }
}

// A list's values past the ends of its blocks, up to and past blocks of the
// largest room: its size after every value, its order when walked, the value
// at each block's first and last place, and every block handed back.
void value_lists_keep_size_and_order_across_blocks() {
  constexpr std::size_t kValues = 300000;
  const std::string bytes(kValues, 'v');
  const auto value_at = [&bytes](std::size_t at) { return quillform::Text::view_of({bytes.data() + at, 1}, true); };
  CountingMemory memory;
  quillform::ValueList values(value_at(0));
  bool sized = values.size() == 1;
  for (std::size_t at = 1; at < kValues; ++at) {
    values.push_back(value_at(at), &memory);
    sized = sized && values.size() == at + 1;
  }
  CHECK(sized);
  std::size_t walked = 0;
  bool in_order = true;
  for (const quillform::Text& value : values) in_order = in_order && value.bytes().data() == bytes.data() + walked++;
  CHECK(in_order && walked == kValues);
  bool placed = true;
  for (std::size_t end = 1, room = 4; end < kValues; end += room, room = room < 65536 ? room * 2 : room) {
    for (const std::size_t at : {end - 1, end, end + 1}) {
      if (at < kValues) placed = placed && values[at].bytes().data() == bytes.data() + at;
    }
  }
  CHECK(placed);
  values.release(&memory);
  CHECK(memory.outstanding == 0);
}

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

}  // namespace

void run_grouping_tests() {
  grouping_keeps_views_of_the_body_and_releases_everything();
  alike_keys_group_apart_before_and_after_hashing();
  keyed_hash_matches_the_plain_siphash();
  many_values_of_a_key_keep_their_order();
  the_previous_key_follows_its_entry_when_the_entries_move();
  value_lists_keep_size_and_order_across_blocks();
  same_bytes_sees_every_difference();
}
