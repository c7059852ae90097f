#include "nested/build_nested.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "nested/insert_at_path.hpp"
#include "nested/key_path.hpp"
#include "nested/leaf_value.hpp"
#include "nested/nesting_limit.hpp"
#include "nested/padding_budget.hpp"

namespace quillform {
namespace {

constexpr std::size_t kRootRoomForPlainKeys = 64;

}  // namespace

FormValue build_nested(const GroupedMap& grouped, MemoryResource* memory, Interruptions& interruptions) {
  FormValue root = FormValue::empty_object(memory);
  PaddingBudget budget;
  // One path for all entries: its steps view the entry's key, and its
  // storage is reused from key to key.
  KeyPath path(memory);
  PathInserter inserter(root, memory);
  // While every key so far was a plain name (no "["), each was a root member
  // of its own: grouped keys are unique. A plain key then needs no lookup.
  bool only_plain_keys = true;
  PreviousPath previous;
  // Whether the Object that took the previous leaf holds only members
  // stored by keys that each spell the same bytes before the member's text
  // and end right after it, in "]", the first of them finding the Object
  // empty. Grouped keys are distinct, so such members are too, and a
  // further key of that kind adds one without looking for it.
  bool distinct_members = false;
  for (const GroupedEntry& entry : grouped.entries()) {
    const std::string_view key = entry.key.bytes();
    // A key whose path differs from the one before only in its last Key
    // step goes where that key's leaf went. Its path has as many steps, so
    // `path` stands for it in the count of work.
    if (const std::optional<std::string_view> member = previous.last_key_beside(key)) {
      interruptions.count(key.size() + (path.size() + entry.values.size()) * Interruptions::kObjectWork);
      if (distinct_members && ends_key_but_for_its_bracket(*member, key)) {
        inserter.append_beside_previous(*member, leaf_value(entry.values, memory));
      } else {
        distinct_members = false;
        inserter.store_beside_previous(*member, leaf_value(entry.values, memory));
      }
      continue;
    }
    // Likewise a key whose path differs from the one before only in its
    // last two steps, an Index and a Key: the next row of a table.
    if (const std::optional<PreviousPath::IndexAndKey> next = previous.take_next_index(key)) {
      interruptions.count(key.size() + (path.size() + entry.values.size()) * Interruptions::kObjectWork);
      try {
        inserter.store_at_next_index(next->index, next->member, leaf_value(entry.values, memory), budget);
      } catch (const PaddingLimitExceeded& refusal) {
        throw PaddingLimitExceeded(refusal.index(), key);
      }
      distinct_members = previous.ends_in_last_group() && inserter.members_beside_previous() == 1;
      continue;
    }
    // Too deep a key is refused before anything is made for it.
    if (!parse_key_path_within(key, kMaxKeyPathSteps, path)) throw NestingLimitExceeded(key);
    // Each step may make a node. Counted before the entry is stored, while
    // the tree is whole.
    interruptions.count(key.size() + (path.size() + entry.values.size()) * Interruptions::kObjectWork);
    FormValue leaf = leaf_value(entry.values, memory);
    if (only_plain_keys && path.size() == 1 && path[0].key_text().size() == key.size()) {
      ObjectMap& members = root.as_object();
      // A form that starts with plain keys has mostly plain keys as a rule:
      // room for the entries to come, up to a few dozen, saves regrowing.
      if (members.empty()) members.reserve(std::min(grouped.entries().size(), kRootRoomForPlainKeys));
      members.append_new(key, std::move(leaf));
      continue;
    }
    only_plain_keys = false;
    // Remembered from here on: the keys before went to the root alone, and
    // none of them ended in a group.
    previous.remember(key, path);
    try {
      inserter.insert(path, std::move(leaf), budget);
    } catch (const PaddingLimitExceeded& refusal) {
      throw PaddingLimitExceeded(refusal.index(), key);
    }
    // One member: the leaf just stored, whether the Object was empty or
    // held that very member.
    distinct_members = previous.ends_in_last_group() && inserter.members_beside_previous() == 1;
  }
  return root;
}

}  // namespace quillform
