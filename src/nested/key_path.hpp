#pragma once
// The path that a key spells with square brackets: pet[name] is Key pet, Key name;
// rows[0][name] is Key rows, Index 0, Key name. Every key has a
// path: unpaired brackets, text outside brackets and digit strings too large
// for an index are resolved by fixed rules, never refused.

#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <variant>
#include <vector>


namespace quillform {

// One step of a path: a Key selects an object member by its exact bytes, an
// Index selects an array element. A Key step views its text inside the key
// it was parsed from: a path is used only while that key lives (the grouped
// map's entry being inserted), and the object map copies the text when it
// stores a new member, so nothing is copied for a member that exists.
class PathStep {
 public:
  static PathStep key(std::string_view text) { return PathStep(text); }
  static PathStep index(std::uint64_t value) { return PathStep(value); }

  bool is_index() const { return std::holds_alternative<std::uint64_t>(step_); }
  std::string_view key_text() const { return std::get<std::string_view>(step_); }
  std::uint64_t index_value() const { return std::get<std::uint64_t>(step_); }

 private:
  explicit PathStep(std::string_view text) : step_(text) {}
  explicit PathStep(std::uint64_t value) : step_(value) {}

  std::variant<std::string_view, std::uint64_t> step_;
};

// Never empty; the first step is always a Key.
using KeyPath = std::pmr::vector<PathStep>;

// The path of `key`, in one pass over it:
// - the text before the first "[" is the first Key (all of the key if it has
//   no "[");
// - then each "[" up to the next "]" gives a step: an Index when the content
//   is one or more ASCII digits whose value fits in 64 bits, a Key holding
//   the content verbatim otherwise (so "[]" is a Key with empty text);
// - text between a "]" and the next "[" and after the last "]" is skipped,
//   and an unclosed "[" ends the path.
// The Key steps view `key`, which must outlive the path.
KeyPath parse_key_path(std::string_view key, std::pmr::memory_resource* memory);

// The same, into `path`, whose old steps are dropped and whose storage is
// reused: a loop over many keys allocates only when a path is longer than
// every one before it.
void parse_key_path(std::string_view key, KeyPath& path);

}  // namespace quillform
