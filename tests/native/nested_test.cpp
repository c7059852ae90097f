// Native tests of the nested builder: the object map's contract, exact key
// paths, trees released without recursion or allocation, and abandoned
// trees dropped whole, which the Python tests see only from outside.

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "decode/interruptions.hpp"
#include "grouped/grouped_map.hpp"
#include "memory/memory_resource.hpp"
#include "memory/tree_memory.hpp"
#include "native_check.hpp"
#include "nested/build_nested.hpp"
#include "nested/finalize_value.hpp"
#include "nested/form_value.hpp"
#include "nested/insert_at_path.hpp"
#include "nested/key_path.hpp"
#include "nested/leaf_value.hpp"
#include "nested/nesting_limit.hpp"
#include "nested/padding_budget.hpp"

namespace {

using native_check::CountingMemory;

using quillform::FormValue;
using quillform::KeyPath;
using quillform::ObjectMap;

FormValue text(std::string_view bytes) { return FormValue::text(bytes); }

// Texts that outlive the maps and nodes viewing them, at stable addresses.
class TextStore {
 public:
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::deque<std::string> texts_;
};

// Runs `work` on a thread whose stack is 256 KiB: far too small for a stack
// frame per level of a million-level tree.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
  CHECK(started);
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

void insert_replaces_in_place_and_hands_back_the_old_value() {
  CountingMemory memory;
  {
    ObjectMap map(&memory);
    const std::string_view b = "b, a key";
    const std::string b_again(b);  // the same bytes at another address
    CHECK(!map.insert(b, text("1")).has_value());
    CHECK(!map.insert("a", text("2")).has_value());
    std::optional<FormValue> old = map.insert(b, text("3"));
    CHECK(old.has_value() && old->is_string() && old->as_string() == "1");
    old = map.insert(b_again, text("4"));
    CHECK(old.has_value() && old->as_string() == "3");
    CHECK(map.size() == 2);
    // The entry keeps the key it was first stored with.
    CHECK(map.entries()[0].key == b && map.entries()[0].key.data() == b.data());
    CHECK(map.entries()[0].value.as_string() == "4");
    CHECK(map.entries()[1].key == "a");
    // Keys are bytes: no folding, no normalisation.
    CHECK(!map.insert(std::string_view("B"), FormValue()).has_value());
    CHECK(!map.insert(std::string_view("e\xCC\x81"), FormValue()).has_value());
    CHECK(!map.insert(std::string_view("\xC3\xA9"), FormValue()).has_value());
    CHECK(map.size() == 5);
  }
  CHECK(memory.outstanding == 0);
}

// Small maps compare keys one by one and larger ones are indexed: the
// contract holds on both sides of the change, and across it.
void maps_keep_their_contract_as_they_outgrow_comparison() {
  for (const int count : {1, 7, 8, 9, 10, 100}) {
    CountingMemory memory;
    TextStore texts;
    {
      ObjectMap map(&memory);
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
          // The second round looks the keys up with copies of their bytes.
          const std::string_view key = texts.keep("key " + std::to_string(i));
          std::optional<FormValue> old = map.insert(key, text(texts.keep(std::to_string(round))));
          CHECK(old.has_value() == (round == 1));
          CHECK(std::string_view(map.value_or_null(key).as_string()) == std::to_string(round));
        }
        CHECK(map.size() == static_cast<std::size_t>(count));
      }
      bool in_order = true;
      for (int i = 0; i < count; ++i) in_order = in_order && std::string_view(map.entries()[i].key) == "key " + std::to_string(i);
      CHECK(in_order);
      CHECK(map.value_or_null("new").is_null() && map.size() == static_cast<std::size_t>(count) + 1);
      ObjectMap moved(std::move(map));
      CHECK(moved.value_or_null("key 0").as_string() == "1" && moved.size() == static_cast<std::size_t>(count) + 1);
    }
    CHECK(memory.outstanding == 0);
  }
}

// Members appended without a lookup are found, replaced and extended like
// inserted ones, also once the map has grown past comparison.
void appended_members_are_found_afterwards() {
  for (const int count : {3, 8, 9, 40}) {
    CountingMemory memory;
    TextStore texts;
    {
      ObjectMap map(&memory);
      for (int i = 0; i < count; ++i) map.append_new(texts.keep("key " + std::to_string(i)), text("a"));
      for (int i = 0; i < count; i += 2) {
        std::optional<FormValue> old = map.insert(texts.keep("key " + std::to_string(i)), text("b"));
        CHECK(old.has_value() && old->as_string() == "a");
      }
      CHECK(map.value_or_null("new").is_null());
      CHECK(map.size() == static_cast<std::size_t>(count) + 1);
      CHECK(map.entries()[0].value.as_string() == "b" && map.entries()[1].value.as_string() == "a");
    }
    CHECK(memory.outstanding == 0);
  }
}

void lookup_with_default_appends_null_once() {
  CountingMemory memory;
  ObjectMap map(&memory);
  FormValue& first = map.value_or_null("k");
  CHECK(first.is_null());
  first = text("v");
  CHECK(map.value_or_null("k").as_string() == "v");
  CHECK(map.size() == 1);
}

void map_made_with_room_fills_without_allocating() {
  CountingMemory memory;
  TextStore texts;
  ObjectMap map(&memory, 1000);
  const long long after_creation = memory.allocations;
  CHECK(after_creation <= 3);  // the entries, the hash index and its slots
  for (int i = 0; i < 1000; ++i) static_cast<void>(map.insert(texts.keep(std::to_string(i)), FormValue()));
  CHECK(memory.allocations == after_creation);
  CHECK(map.size() == 1000);
  bool in_order = true;
  for (int i = 0; i < 1000; ++i) in_order = in_order && std::string_view(map.entries()[i].key) == std::to_string(i);
  CHECK(in_order);
}

void key_paths_are_exact() {
  CountingMemory memory;
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  {
    const KeyPath path = quillform::parse_key_path("a[18446744073709551615][18446744073709551616][0000000000000000000000042]", &memory);
    CHECK(path.size() == 4);
    CHECK(!path[0].is_index() && path[0].key_text() == "a");
    CHECK(path[1].is_index() && path[1].index_value() == largest);
    CHECK(!path[2].is_index() && path[2].key_text() == "18446744073709551616");
    CHECK(path[3].is_index() && path[3].index_value() == 42);
  }
  {
    // Overflow in the multiplication and in the addition alike.
    const KeyPath path = quillform::parse_key_path("[99999999999999999999][18446744073709551620][1844674407370955161]", &memory);
    CHECK(path.size() == 4 && path[0].key_text().empty());
    CHECK(!path[1].is_index() && !path[2].is_index());
    CHECK(path[3].is_index() && path[3].index_value() == largest / 10);
  }
  CHECK(memory.outstanding == 0);
}

quillform::GroupedMap grouped(std::string_view body, quillform::MemoryResource* memory) {
  return quillform::group_pairs(body, memory);
}

// The nesting limit keeps a body's keys shallow, so deep trees are built
// here through the core's own steps below that bound: key paths parsed in
// full, stored one after the other by the path inserter. The passes that
// follow a tree (insertion, replacement, finalization, release) must not
// take a stack frame per level.
void deep_trees_are_built_finalized_and_released_on_a_small_stack() {
  for (const std::string_view group : {std::string_view("[]"), std::string_view("[0]"), std::string_view("[x][0]")}) {
    CountingMemory memory;
    std::string deep = "a";
    for (int i = 0; i < 1000000; ++i) deep += group;
    std::string shallower = "a";
    for (int i = 0; i < 1000; ++i) shallower += group;
    // The million-level chain is replaced below its thousandth level, then
    // wholly, from the top, and built once more; a plain key comes last.
    const std::string_view keys[] = {deep, shallower, "a", deep, "b"};
    on_small_stack([&] {
      FormValue tree = FormValue::empty_object(&memory);
      {
        quillform::PathInserter inserter(tree, &memory);
        quillform::PaddingBudget budget;
        KeyPath path(&memory);
        for (const std::string_view key : keys) {
          quillform::parse_key_path(key, path);
          inserter.insert(path, text("leaf"), budget);
        }
      }
      tree = quillform::finalize_value(std::move(tree));
      CHECK(tree.is_object() && tree.as_object().size() == 2);
      // Down the chain without recursion: a million levels to the leaf.
      const FormValue* node = &tree.as_object().entries()[0].value;
      std::size_t levels = 0;
      while (node->is_container()) {
        node = node->is_array() ? &node->as_array().back() : &node->as_object().entries()[0].value;
        ++levels;
      }
      CHECK(levels == (group.size() == 6 ? 2000000u : 1000000u));
      CHECK(node->is_string() && node->as_string() == "leaf");
      const long long before_release = memory.allocations;
      tree = FormValue();
      CHECK(memory.allocations == before_release);
    });
    CHECK(memory.outstanding == 0);
  }
}

// A key deeper than the limit is refused while its path is read: reading
// stops one step past the limit, however long the key, and nothing of the
// tree grows for it.
void too_deep_keys_are_refused_while_their_path_is_read() {
  const std::size_t limit = quillform::kMaxKeyPathSteps;
  {
    CountingMemory memory;
    KeyPath path(&memory);
    std::string key = "a";
    for (std::size_t steps = 1; steps <= limit + 2; ++steps) {
      const bool within = quillform::parse_key_path_within(key, limit, path);
      CHECK(within == (steps <= limit));
      CHECK(path.size() == std::min(steps, limit + 1));
      key += "[0]";
    }
    for (int i = 0; i < 1000000; ++i) key += "[]";
    CHECK(!quillform::parse_key_path_within(key, limit, path) && path.size() == limit + 1);
    CHECK(!quillform::parse_key_path_within("a", 0, path));
  }
  CountingMemory memory;
  {
    std::string body = "x[0]=1&ok";
    for (std::size_t i = 1; i < limit; ++i) body += "[]";
    body += "=2&deep";
    for (std::size_t i = 0; i < limit; ++i) body += "[]";
    body += "=3&c[0]=4";
    const quillform::GroupedMap map = grouped(body, &memory);
    const long long held_by_map = memory.outstanding;
    bool refused = false;
    try {
      static_cast<void>(quillform::build_nested(map, &memory));
    } catch (const quillform::NestingLimitExceeded& refusal) {
      refused = true;
      CHECK(refusal.key() == map.entries()[2].key.bytes());
      CHECK(refusal.limit() == limit);
    }
    CHECK(refused);
    CHECK(memory.outstanding == held_by_map);
  }
  CHECK(memory.outstanding == 0);
}

// A full tree of Arrays and Objects, `fanout` children per node.
FormValue full_tree(int depth, int fanout, quillform::MemoryResource* memory) {
  static constexpr std::string_view kKeys[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
  if (depth == 0) return text("leaf text");
  if (depth % 2 == 0) {
    FormValue::Array elements(memory);
    for (int i = 0; i < fanout; ++i) elements.push_back(full_tree(depth - 1, fanout, memory));
    return FormValue(std::move(elements));
  }
  ObjectMap members(memory);
  for (int i = 0; i < fanout; ++i) static_cast<void>(members.insert(kKeys[i], full_tree(depth - 1, fanout, memory)));
  return FormValue(std::move(members));
}

void bushy_trees_are_released_completely_without_allocating() {
  for (const int fanout : {2, 3, 7}) {
    CountingMemory memory;
    {
      FormValue tree = full_tree(fanout == 2 ? 16 : 6, fanout, &memory);
      const long long before_release = memory.allocations;
      tree = FormValue();
      CHECK(memory.allocations == before_release);
    }
    CHECK(memory.outstanding == 0);
  }
}

void refused_padding_names_the_key_and_leaves_nothing() {
  CountingMemory memory;
  {
    const quillform::GroupedMap map = grouped("x[][][]=1&a[65536]=1&b[65536]=1&c[1]=1&d=1", &memory);
    const long long held_by_map = memory.outstanding;
    bool refused = false;
    try {
      static_cast<void>(quillform::build_nested(map, &memory));
    } catch (const quillform::PaddingLimitExceeded& refusal) {
      refused = true;
      CHECK(refusal.key() == "c[1]");
      CHECK(refusal.index() == 1);
      CHECK(refusal.limit() == quillform::kNullPaddingBudget);
    }
    CHECK(refused);
    CHECK(memory.outstanding == held_by_map);
  }
  CHECK(memory.outstanding == 0);
}

void finalization_rewrites_arrays_in_place() {
  CountingMemory memory;
  const quillform::GroupedMap map = grouped("a=&a=x&b[0]=&b[1][0]=&c=", &memory);
  FormValue tree = quillform::build_nested(map, &memory);
  const FormValue* a_elements = tree.as_object().entries()[0].value.as_array().data();
  tree = quillform::finalize_value(std::move(tree));
  const ObjectMap& root = tree.as_object();
  CHECK(root.entries()[0].value.as_array().data() == a_elements);
  CHECK(root.entries()[0].value.as_array()[0].is_null());
  CHECK(root.entries()[1].value.as_array()[0].is_null());
  // One level only: the array inside the array keeps its empty string.
  CHECK(root.entries()[1].value.as_array()[1].as_array()[0].is_string());
  CHECK(root.entries()[2].value.is_null());
}


// Whether two small trees are equal: same kinds, texts, keys in the same
// order, elements in the same order.
bool same_tree(const FormValue& a, const FormValue& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_string()) return a.as_string() == b.as_string();
  if (a.is_array()) {
    if (a.as_array().size() != b.as_array().size()) return false;
    for (std::size_t i = 0; i < a.as_array().size(); ++i) {
      if (!same_tree(a.as_array()[i], b.as_array()[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const auto x = a.as_object().entries();
    const auto y = b.as_object().entries();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i].key != y[i].key || !same_tree(x[i].value, y[i].value)) return false;
    }
    return true;
  }
  return true;
}

// The inserter resumes each walk below the steps shared with the previous
// key; walking every key from the root must give the same tree. The keys mix
// shared prefixes with every kind of replacement on the way (an Object
// replaced by an Array and back, a member replaced by a shorter path, arrays
// and maps that grow and move their children), so that a remembered node
// that went stale would show.
// The trees of the same keys built three ways: by walks from the root, by
// walks resumed below the previous key's steps, and as a body is built, a
// key beside the previous one stored without a walk. A key found beside the
// previous one also reads the previous path but for its last Key step.
void resumed_walks_build_what_walks_from_the_root_build() {
  static constexpr std::string_view kParts[] = {"a", "b", "[a]", "[b]", "[c]", "[0]", "[1]", "[3]",
                                                "[7]", "[]", "[x]", "[12]", "[", "]"};
  std::mt19937 random(20261218);
  for (int round = 0; round < 400; ++round) {
    CountingMemory memory;
    TextStore texts;
    {
      FormValue resumed = FormValue::empty_object(&memory);
      FormValue walked = FormValue::empty_object(&memory);
      FormValue shortcut = FormValue::empty_object(&memory);
      quillform::PathInserter inserter(resumed, &memory);
      quillform::PathInserter shortcut_inserter(shortcut, &memory);
      quillform::PaddingBudget resumed_budget;
      quillform::PaddingBudget walked_budget;
      quillform::PaddingBudget shortcut_budget;
      KeyPath path(&memory);
      KeyPath shortcut_path(&memory);
      quillform::PreviousPath previous_path;
      std::string previous;
      const int keys = 1 + static_cast<int>(random() % 40);
      for (int k = 0; k < keys; ++k) {
        // Half the keys start like the one before, cut after a random part.
        std::string key;
        if (!previous.empty() && random() % 2 == 0) key = previous.substr(0, random() % (previous.size() + 1));
        const int parts = static_cast<int>(random() % 5);
        for (int p = 0; p < parts; ++p) key += kParts[random() % std::size(kParts)];
        if (key.empty() || key[0] == '[') key = std::string("r").append(key);
        const std::string_view stored = texts.keep(key);
        quillform::parse_key_path(stored, path);
        const std::string_view leaf_text = texts.keep(std::to_string(k));
        inserter.insert(path, FormValue::text(leaf_text), resumed_budget);
        quillform::insert_at_path(walked, path, FormValue::text(leaf_text), walked_budget, &memory);
        if (const auto member = previous_path.last_key_beside(stored)) {
          CHECK(path.size() == shortcut_path.size() && !path.back().is_index() && path.back().key_text() == *member);
          for (std::size_t at = 0; at + 1 < std::min(path.size(), shortcut_path.size()); ++at) {
            CHECK(path[at].is_index() == shortcut_path[at].is_index() &&
                  (path[at].is_index() ? path[at].index_value() == shortcut_path[at].index_value()
                                       : path[at].key_text() == shortcut_path[at].key_text()));
          }
          shortcut_inserter.store_beside_previous(*member, FormValue::text(leaf_text));
        } else {
          quillform::parse_key_path(stored, shortcut_path);
          previous_path.remember(stored, shortcut_path);
          shortcut_inserter.insert(shortcut_path, FormValue::text(leaf_text), shortcut_budget);
        }
        previous = key;
      }
      CHECK(same_tree(resumed, walked));
      CHECK(same_tree(shortcut, walked));
    }
    CHECK(memory.outstanding == 0);
  }
}


// Leaves mark the Strings of ASCII values, trimmed or not, so that the
// conversion need not look at their bytes again; any other value stays
// unmarked, whatever trimming leaves of it.
void leaves_mark_ascii_values() {
  CountingMemory memory;
  {
    const quillform::GroupedMap map = quillform::group_pairs("a=+x+&b=%C3%A9&c=%C2%A0v&d=1&d=%C3%A9", &memory);
    const auto entries = map.entries();
    const FormValue a = quillform::leaf_value(entries[0].values, &memory);
    const FormValue b = quillform::leaf_value(entries[1].values, &memory);
    const FormValue c = quillform::leaf_value(entries[2].values, &memory);
    const FormValue d = quillform::leaf_value(entries[3].values, &memory);
    CHECK(a.as_string() == "x" && a.is_marked_ascii());
    CHECK(!b.is_marked_ascii() && c.as_string() == "v" && !c.is_marked_ascii());
    CHECK(d.as_array()[0].is_marked_ascii() && !d.as_array()[1].is_marked_ascii());
  }
  CHECK(memory.outstanding == 0);
}

// Tables, as bodies: keys that run through rows and fields with every
// variation of a row key (indexes that go back, repeat or pad, spelled with
// leading zeros; fields that look like indexes; text after or between the
// groups; fields met again under another spelling), built as a body is
// built, against walks from the root of the same grouped entries.
void tables_build_what_walks_from_the_root_build() {
  static constexpr std::string_view kTables[] = {"t", "t[x]", "u"};
  static constexpr std::string_view kIndexes[] = {"0", "00", "1", "01", "2", "3", "7", "12"};
  static constexpr std::string_view kBetween[] = {"][", "][", "][", "]x[", "]", "]1][", "]2]["};
  static constexpr std::string_view kFields[] = {"a", "b", "c", "", "1", "2", "1a", "a[", "[b", "a]"};
  static constexpr std::string_view kEnds[] = {"]", "]", "]", "]x", "]]", "", "][c]", "]["};
  std::mt19937 random(20261219);
  for (int round = 0; round < 800; ++round) {
    // Every other round takes a few of each, so that rows meet again and
    // fields repeat under other spellings.
    const bool few = round % 2 == 0;
    const auto pick = [&random, few](const auto& parts, std::size_t few_of) -> std::string_view {
      return parts[random() % (few ? few_of : std::size(parts))];
    };
    std::string body;
    const int keys = 1 + static_cast<int>(random() % 60);
    std::string table(kTables[0]);
    std::string index(kIndexes[0]);
    for (int k = 0; k < keys; ++k) {
      // Mostly the next field of the row, sometimes the next row or table.
      if (random() % 4 == 0) index = pick(kIndexes, 3);
      if (random() % 10 == 0) table = pick(kTables, 2);
      std::string key = table + "[" + index;
      key += pick(kBetween, 4);
      key += pick(kFields, 2);
      key += pick(kEnds, 4);
      body += key + "=" + std::to_string(k) + "&";
    }
    CountingMemory memory;
    {
      const quillform::GroupedMap map = quillform::group_pairs(body, &memory);
      const FormValue built = quillform::build_nested(map, &memory);
      FormValue walked = FormValue::empty_object(&memory);
      quillform::PaddingBudget budget;
      for (const quillform::GroupedEntry& entry : map.entries()) {
        const KeyPath path = quillform::parse_key_path(entry.key.bytes(), &memory);
        quillform::insert_at_path(walked, path, quillform::leaf_value(entry.values, &memory), budget, &memory);
      }
      CHECK(same_tree(built, walked));
    }
    CHECK(memory.outstanding == 0);
  }
}


// The hook of the interruption test: counts its calls and throws at the call
// numbered `hook_stops_at`.
struct Interrupted {};
int hook_calls = 0;
int hook_stops_at = 0;
// A count that the hook notes when it throws, if any.
const long long* noted_count = nullptr;
long long noted_at_stop = 0;

void counting_hook() {
  if (++hook_calls != hook_stops_at) return;
  if (noted_count != nullptr) noted_at_stop = *noted_count;
  throw Interrupted();
}

// Splits, groups, builds and finalizes `body` with the counting hook; the
// tree on `tree_memory` when given.
void run_phases(std::string_view body, quillform::MemoryResource* memory, int phase_calls[3],
                quillform::MemoryResource* tree_memory = nullptr) {
  quillform::Interruptions interruptions(counting_hook);
  const quillform::GroupedMap map = quillform::group_pairs(body, memory, interruptions);
  phase_calls[0] = hook_calls;
  FormValue tree = quillform::build_nested(map, tree_memory != nullptr ? tree_memory : memory, interruptions);
  phase_calls[1] = hook_calls - phase_calls[0];
  tree = quillform::finalize_value(std::move(tree), interruptions);
  phase_calls[2] = hook_calls - phase_calls[0] - phase_calls[1];
}

// Each long phase hands its caller a chance to stop it at least once per
// interval of its work, and a hook that throws there abandons the work with
// everything released.
void long_phases_can_be_interrupted_and_release_everything() {
  std::string body;
  for (int i = 0; body.size() < (std::size_t{2} << 20); ++i) {
    body.append("k").append(std::to_string(i)).append("[a][b][c][d][e][f][0]=v&");
  }
  int phase_calls[3] = {};
  hook_calls = 0;
  hook_stops_at = 0;
  {
    CountingMemory memory;
    run_phases(body, &memory, phase_calls);
  }
  // Every pair counts at least its bytes; every entry and member more.
  CHECK(phase_calls[0] >= static_cast<int>(body.size() / quillform::Interruptions::kInterval));
  CHECK(phase_calls[1] >= 2 && phase_calls[2] >= 2);
  // Stopped at the first and the last chance of each phase.
  const int grouping_ends = phase_calls[0];
  const int building_ends = grouping_ends + phase_calls[1];
  for (const int stop : {1, grouping_ends, grouping_ends + 1, building_ends, building_ends + 1, hook_calls}) {
    CountingMemory memory;
    hook_calls = 0;
    hook_stops_at = stop;
    bool stopped = false;
    try {
      run_phases(body, &memory, phase_calls);
    } catch (const Interrupted&) {
      stopped = true;
    }
    CHECK(stopped);
    CHECK(memory.outstanding == 0);
  }
}

// A call's tree memory that counts the blocks handed back to it.
class CountedTreeMemory final : public quillform::MemoryResource {
 public:
  explicit CountedTreeMemory(quillform::MemoryResource* upstream) : tree_(upstream) {}
  long long deallocations = 0;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override { return tree_.allocate(bytes, alignment); }
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
    ++deallocations;
    tree_.deallocate(block, bytes, alignment);
  }
  bool do_is_equal(const quillform::MemoryResource& other) const noexcept override { return this == &other; }
  bool do_frees_everything_at_end() const noexcept override { return true; }

  quillform::TreeMemory tree_;
};

// A tree on a memory that takes every block back at its end is not taken
// apart when the work is abandoned: unwinding out of the building or the
// finalization of a tree of some 190,000 nodes hands back a few blocks (the
// builder's own), not one per node, and the memory's end the rest.
void abandoned_trees_are_dropped_whole() {
  std::string body;
  for (int i = 0; i < 3000; ++i) {
    body.append("k").append(std::to_string(i));
    for (int step = 1; step < 64; ++step) body += "[a]";
    body += "=v&";
  }
  int phase_calls[3] = {};
  hook_calls = 0;
  hook_stops_at = 0;
  {
    CountingMemory memory;
    run_phases(body, &memory, phase_calls);
  }
  const int building_ends = phase_calls[0] + phase_calls[1];
  for (const int stop : {building_ends, building_ends + phase_calls[2]}) {
    CountingMemory upstream;
    {
      CountedTreeMemory tree_memory(&upstream);
      hook_calls = 0;
      hook_stops_at = stop;
      noted_count = &tree_memory.deallocations;
      bool stopped = false;
      try {
        run_phases(body, &upstream, phase_calls, &tree_memory);
      } catch (const Interrupted&) {
        stopped = true;
      }
      noted_count = nullptr;
      CHECK(stopped);
      CHECK(upstream.outstanding > 10 * 1000 * 1000);
      CHECK(tree_memory.deallocations - noted_at_stop < 16);
    }
    CHECK(upstream.outstanding == 0);
  }
}

}  // namespace

int main() {
  insert_replaces_in_place_and_hands_back_the_old_value();
  maps_keep_their_contract_as_they_outgrow_comparison();
  appended_members_are_found_afterwards();
  lookup_with_default_appends_null_once();
  map_made_with_room_fills_without_allocating();
  key_paths_are_exact();
  deep_trees_are_built_finalized_and_released_on_a_small_stack();
  too_deep_keys_are_refused_while_their_path_is_read();
  bushy_trees_are_released_completely_without_allocating();
  refused_padding_names_the_key_and_leaves_nothing();
  finalization_rewrites_arrays_in_place();
  resumed_walks_build_what_walks_from_the_root_build();
  tables_build_what_walks_from_the_root_build();
  leaves_mark_ascii_values();
  long_phases_can_be_interrupted_and_release_everything();
  abandoned_trees_are_dropped_whole();
  return native_check::report();
}
