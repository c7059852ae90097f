#include "grouped/grouped_map.hpp"

#include <utility>

namespace quillform {

GroupedMap::GroupedMap(std::pmr::memory_resource* memory)
    : memory_(memory), entries_(memory), index_(memory) {}

void GroupedMap::add_pair(FormPair&& pair) {
  String key = std::move(pair.key).into_string(memory_);
  // Make room first, so that once the index has recorded a new key the
  // append that matches it cannot fail.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 8 : entries_.size() * 2);
  const auto key_at = [this](std::uint32_t position) -> std::string_view {
    return entries_[position].key;
  };
  const auto next_position = static_cast<std::uint32_t>(entries_.size());
  const HashIndex::Lookup found = index_.find_or_insert(key, next_position, key_at);
  if (found.inserted) entries_.push_back(GroupedEntry{std::move(key), ValueList(memory_)});
  entries_[found.position].values.push_back(std::move(pair.value).into_string(memory_));
}

GroupedMap group_pairs(std::string_view body, std::pmr::memory_resource* memory) {
  GroupedMap map(memory);
  PairSplitter splitter(body, memory);
  while (std::optional<FormPair> pair = splitter.next_pair()) {
    map.add_pair(std::move(*pair));
  }
  return map;
}

}  // namespace quillform
