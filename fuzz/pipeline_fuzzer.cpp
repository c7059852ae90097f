// Fuzzes the whole Python-free pipeline: split, group, build the nested
// tree, finalize it. Checks that every text is well-formed UTF-8, that every
// view lies inside the body, that the grouped map holds each key once, in
// order of first appearance, with exactly the reference values, that the
// tree's root is an object whose maps hold each key once and that no empty
// string is left where finalization makes it Null, that every allocation
// goes through the memory resource, and that all of it is handed back, also
// when one allocation is refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "decode/pair_splitter.hpp"
#include "fuzz_support.hpp"
#include "grouped/grouped_map.hpp"
#include "memory/call_memory.hpp"
#include "memory/tree_memory.hpp"
#include "nested/build_nested.hpp"
#include "nested/finalize_value.hpp"
#include "nested/nesting_limit.hpp"
#include "nested/padding_budget.hpp"
#include "reference_model.hpp"

namespace fz = quillform::fuzz;

namespace {

void check_text(const quillform::Text& text, std::string_view body) {
  FUZZ_REQUIRE(fz::well_formed_utf8(text.bytes()));
  if (text.is_view()) FUZZ_REQUIRE(fz::lies_inside(text.bytes(), body));
  // A text marked ASCII becomes a str without a decoder: the mark must hold.
  if (text.is_ascii()) {
    for (const char byte : text.bytes()) FUZZ_REQUIRE(static_cast<unsigned char>(byte) < 0x80);
  }
}

// A part marked plain skips decoding, so it must hold nothing to decode.
bool is_plain(std::string_view part) {
  for (const char byte : part) {
    if (byte == '+' || byte == '%' || static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

void check_raw_splitting(std::string_view body) {
  quillform::PairSplitter splitter(body, nullptr);
  quillform::RawPair raw;
  while (splitter.next_raw_pair(raw)) {
    FUZZ_REQUIRE(!raw.key_plain || is_plain(raw.key));
    FUZZ_REQUIRE(!raw.value_plain || is_plain(raw.value));
    FUZZ_REQUIRE(raw.key.find('&') == std::string_view::npos && raw.key.find('=') == std::string_view::npos);
    FUZZ_REQUIRE(raw.value.find('&') == std::string_view::npos);
  }
}

void check_splitting(std::string_view body, quillform::MemoryResource* memory) {
  check_raw_splitting(body);
  const fz::EscapeWatch watch;
  quillform::PairSplitter splitter(body, memory);
  while (std::optional<quillform::FormPair> pair = splitter.next_pair()) {
    const fz::Unwatched checking;
    check_text(pair->key, body);
    check_text(pair->value, body);
  }
  FUZZ_REQUIRE(!splitter.next_pair().has_value());
  FUZZ_REQUIRE(watch.escaped() == 0);
}

void check_grouping(std::string_view body, const std::vector<fz::ReferenceEntry>& expected,
                    quillform::MemoryResource* memory) {
  const fz::EscapeWatch watch;
  const quillform::GroupedMap map = quillform::group_pairs(body, memory);
  FUZZ_REQUIRE(watch.escaped() == 0);

  const fz::Unwatched checking;
  const auto entries = map.entries();
  FUZZ_REQUIRE(entries.size() == expected.size());
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    FUZZ_REQUIRE(seen.insert(entries[i].key.bytes()).second);
    check_text(entries[i].key, body);
    FUZZ_REQUIRE(entries[i].key.bytes() == expected[i].key);
    FUZZ_REQUIRE(!entries[i].values.empty());
    FUZZ_REQUIRE(entries[i].values.size() == expected[i].values.size());
    for (std::size_t v = 0; v < entries[i].values.size(); ++v) {
      FUZZ_REQUIRE(entries[i].values[v].bytes() == expected[i].values[v]);
      check_text(entries[i].values[v], body);
    }
  }
}

using quillform::FormValue;

// Walks the tree with a work list (it may be as deep as a key is long).
// `finished` adds the rule of finalization: an empty string stays only
// inside an element of an array.
void check_tree(const FormValue& root, bool finished) {
  FUZZ_REQUIRE(root.is_object());
  struct Item {
    const FormValue* node;
    bool array_above_parent;
    bool parent_is_array;
  };
  std::vector<Item> pending{{&root, false, false}};
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    const FormValue& node = *item.node;
    const bool below_array = item.array_above_parent || item.parent_is_array;
    if (node.is_string()) {
      FUZZ_REQUIRE(fz::well_formed_utf8(node.as_string()));
      if (finished && node.as_string().empty()) FUZZ_REQUIRE(item.array_above_parent);
    } else if (node.is_array()) {
      for (const FormValue& element : node.as_array()) pending.push_back({&element, below_array, true});
    } else if (node.is_object()) {
      std::unordered_set<std::string_view> keys;
      for (const quillform::ObjectEntry& entry : node.as_object().entries()) {
        FUZZ_REQUIRE(fz::well_formed_utf8(entry.key));
        FUZZ_REQUIRE(keys.insert(entry.key).second);
        pending.push_back({&entry.value, below_array, false});
      }
    }
  }
}

// The map's blocks come from `memory`, the tree's from `tree_memory`.
void check_pipeline(std::string_view body, quillform::MemoryResource* memory,
                    quillform::MemoryResource* tree_memory) {
  const fz::EscapeWatch watch;
  const quillform::GroupedMap map = quillform::group_pairs(body, memory);
  FormValue tree;
  try {
    tree = quillform::build_nested(map, tree_memory);
  } catch (const quillform::PaddingLimitExceeded&) {
    // Sparse indexes beyond the padding budget: the call is refused, and
    // whatever was built must still be handed back. (The C++ runtime
    // allocates the thrown refusal itself, so the watch does not apply.)
    return;
  } catch (const quillform::NestingLimitExceeded&) {
    // A key nested deeper than the limit: refused alike.
    return;
  }
  FUZZ_REQUIRE(watch.escaped() == 0);
  {
    const fz::Unwatched checking;
    check_tree(tree, false);
  }
  tree = quillform::finalize_value(std::move(tree));
  FUZZ_REQUIRE(watch.escaped() == 0);
  const fz::Unwatched checking;
  check_tree(tree, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fz::install_once();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<fz::ReferenceEntry> expected = fz::reference_group(body);

  fz::run_with_one_refusal(body, [&](fz::CountingMemory& memory) { check_splitting(body, &memory); });
  fz::run_with_one_refusal(body, [&](fz::CountingMemory& memory) {
    check_grouping(body, expected, &memory);
  });
  fz::run_with_one_refusal(body, [&](fz::CountingMemory& memory) { check_pipeline(body, &memory, &memory); });
  // Once more as the module runs it: the map's blocks cut from the chunks of
  // a call's memory, the tree's from a tree memory, both taking what they
  // need from the counting resource.
  fz::run_with_one_refusal(body, [&](fz::CountingMemory& memory) {
    quillform::CallMemory call_memory(&memory);
    check_grouping(body, expected, &call_memory);
    quillform::TreeMemory tree_memory(&memory);
    check_pipeline(body, &call_memory, &tree_memory);
  });
  return 0;
}
