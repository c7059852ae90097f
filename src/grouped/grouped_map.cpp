#include "grouped/grouped_map.hpp"

namespace quillform {
namespace {

// The most keys an index is sized for in advance: room for them costs 128
// KiB, however few distinct keys the pairs ahead turn out to have.
constexpr std::size_t kLargestExpectedKeys = 8192;

// Sizes the map for the keys guessed to lie in the `ahead` bytes still to
// be split, from the keys per byte of the rest of the body. Once per call,
// so kept out of the loop.
QUILLFORM_NOINLINE void expect_keys_ahead(GroupedMap& map, std::size_t body_size, std::size_t ahead) {
  const std::size_t read = body_size - ahead;
  const double keys_per_byte = static_cast<double>(HashIndex::kLinearEntries) / static_cast<double>(read);
  const double guess = static_cast<double>(ahead) * keys_per_byte * 1.125;
  map.expect_more_keys(guess < kLargestExpectedKeys ? static_cast<std::size_t>(guess) : kLargestExpectedKeys);
}

}  // namespace

GroupedMap::GroupedMap(MemoryResource* memory, KeyHashFunction key_hash, TextLender* lender)
    : memory_(memory), key_hash_(key_hash), texts_(memory, lender), entries_(memory), index_(memory, key_hash) {}

GroupedMap::~GroupedMap() {
  for (GroupedEntry& entry : entries_) entry.values.release(memory_);
}

void GroupedMap::expect_more_keys(std::size_t keys) {
  index_.expect_entries(entries_.size() + keys);
  // The previous entry is kept where the entries move.
  const std::size_t previous = previous_ != nullptr ? static_cast<std::size_t>(previous_ - entries_.data()) : 0;
  entries_.reserve(entries_.size() + keys);
  if (previous_ != nullptr) previous_ = entries_.data() + previous;
}

void GroupedMap::add_looked_up(Text decoded_key, Text value) {
  const std::string_view key = decoded_key.bytes();
  // Make room first, so that once the index has recorded a new key the
  // append that matches it cannot fail.
  if (entries_.size() == entries_.capacity()) {
    // The previous entry may move; it is set again below, once the pair is
    // filed.
    previous_ = nullptr;
    entries_.reserve(entries_.empty() ? 8 : entries_.size() * 2);
  }
  const auto key_at = [this](std::uint32_t position) -> std::string_view {
    return entries_[position].key.bytes();
  };
  // The keys of the linear stage are hashed once the index leaves it; their
  // entries keep those hashes like the later ones, so that no key is hashed
  // again for the dict of the result.
  const auto keep_hash = [this](std::uint32_t position, std::uint64_t hash) {
    if (key_hash_ != nullptr) entries_[position].key_hash = hash;
  };
  const auto next_position = static_cast<std::uint32_t>(entries_.size());
  // The lookup reads the decoded key where it is, so a repeated key is never
  // copied: only a new entry takes the key over.
  const HashIndex::Lookup found = index_.find_or_insert(key, next_position, key_at, keep_hash);
  if (found.inserted) {
    entries_.push_back(GroupedEntry{decoded_key, ValueList(value), key_hash_ != nullptr ? found.hash : 0});
    previous_ = &entries_.back();
  } else {
    previous_ = &entries_[found.position];
    previous_->values.push_back(value, memory_);
  }
}

GroupedMap group_pairs(std::string_view body, MemoryResource* memory, Interruptions& interruptions,
                       KeyHashFunction key_hash, TextLender* lender) {
  GroupedMap map(memory, key_hash, lender);
  const PairSplitter splitter(body, memory);
  // The split's cursor and each pair stay in registers: the pair is decoded
  // right where it is filed, with no pair object in between to move the
  // texts through.
  PairSplitter::Cursor cursor = splitter.start();
  RawPair raw;
  bool sized = false;
  const char* const readable_end = body.data() + body.size();
  // The last escaped raw key decoded, and its text: a run of one escaped
  // key (`ids%5B%5D` for every box of a list) decodes it once, since the
  // same bytes decode to the same text.
  std::string_view decoded_raw_key;
  Text decoded_key;
  while (splitter.next_raw_pair(cursor, raw)) {
    Text key;
    if (raw.key_plain) {
      key = Text::view_of(raw.key, true);
    } else if (scan::same_bytes(raw.key, decoded_raw_key)) {
      key = decoded_key;
      // In a run of one escaped key the previous pair's entry holds this
      // very text: the value joins it without the keys being compared.
      if (map.previous_key_is(key)) {
        map.add_to_previous_key(decode_value(raw, map.texts(), readable_end));
        interruptions.count(raw.key.size() + raw.value.size() + Interruptions::kObjectWork);
        continue;
      }
    } else {
      key = decode_marked(raw.key, map.texts(), readable_end);
      decoded_raw_key = raw.key;
      decoded_key = key;
    }
    const Text value = decode_value(raw, map.texts(), readable_end);
    if (!map.add_to_previous(key, value)) {
      map.add_looked_up(key, value);
      // A map about to outgrow its small stage gets its index sized for the
      // keys still ahead, up to a bound: building the index once is much
      // cheaper than rebuilding it at every doubling. They are guessed from
      // the keys per byte so far, with an eighth more to spare; a guess too
      // low only costs the index a growth step, and one too high is bounded.
      // Only a pair filed through the index can add an entry.
      if (!sized && map.entries().size() == HashIndex::kLinearEntries) {
        sized = true;
        expect_keys_ahead(map, body.size(), splitter.remaining(cursor).size());
      }
    }
    interruptions.count(raw.key.size() + raw.value.size() + Interruptions::kObjectWork);
  }
  return map;
}

}  // namespace quillform
