#pragma once
// The path that a key spells with square brackets: pet[name] is Key pet, Key name;
// rows[0][name] is Key rows, Index 0, Key name. Every key has a
// path: unpaired brackets, text outside brackets and digit strings too large
// for an index are resolved by fixed rules, never refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "memory/memory_resource.hpp"

namespace quillform {

// One step of a path: a Key selects an object member by its exact bytes, an
// Index selects an array element. A Key step views its text inside the key
// it was parsed from: a path is used only while that key lives. A step is a
// plain pair of words and a flag, which a path copies and reads without
// checks.
class PathStep {
 public:
  static PathStep key(std::string_view text) { return PathStep(text.data(), text.size(), false); }
  static PathStep index(std::uint64_t value) { return PathStep(nullptr, value, true); }

  bool is_index() const { return is_index_; }
  std::string_view key_text() const { return {text_, static_cast<std::size_t>(word_)}; }
  std::uint64_t index_value() const { return word_; }

 private:
  PathStep(const char* text, std::uint64_t word, bool is_index) : text_(text), word_(word), is_index_(is_index) {}

  const char* text_;     // a Key's bytes
  std::uint64_t word_;   // a Key's length, or an Index's value
  bool is_index_;
};

// Never empty; the first step is always a Key.
using KeyPath = ResourceVector<PathStep>;

// The path of `key`, in one pass over it:
// - the text before the first "[" is the first Key (all of the key if it has
//   no "[");
// - then each "[" up to the next "]" gives a step: an Index when the content
//   is one or more ASCII digits whose value fits in 64 bits, a Key holding
//   the content verbatim otherwise (so "[]" is a Key with empty text);
// - text between a "]" and the next "[" and after the last "]" is skipped,
//   and an unclosed "[" ends the path.
// The Key steps view `key`, which must outlive the path.
KeyPath parse_key_path(std::string_view key, MemoryResource* memory);

// The same, into `path`, whose old steps are dropped and whose storage is
// reused: a loop over many keys allocates only when a path is longer than
// every one before it.
void parse_key_path(std::string_view key, KeyPath& path);

// The same, for a caller that bounds the depth: reads at most `max_steps`
// + 1 steps and returns false as soon as the path has more than
// `max_steps`, leaving in `path` only the steps read so far. The work is
// that of reading those steps, however long the rest of the key.
bool parse_key_path_within(std::string_view key, std::size_t max_steps, KeyPath& path);

// Whether `member`, the last step's text of `key`'s path, ends the key but
// for the "]" that closes its group: no text follows that group.
inline bool ends_key_but_for_its_bracket(std::string_view member, std::string_view key) {
  return member.data() + member.size() + 1 == key.data() + key.size();
}

// The path read last, kept to recognise the keys whose path differs from it
// in one place only, at its end:
// - in the text of its last Key step: the fields of a table's row after its
//   first (rows[0][email] after rows[0][name]), read by one comparison of
//   the bytes before the last group and a scan of the rest, instead of every
//   step;
// - in the value of an Index step followed by that last Key step: the first
//   field of the next row (rows[1][name] after rows[0][note]), read by one
//   comparison of the bytes before the index, its digits and the last group.
class PreviousPath {
 public:
  // A key's last Index step, n, and the text of the Key step after it.
  struct IndexAndKey {
    std::uint64_t index;
    std::string_view member;
  };

  // Notes `key` and its path, just read. Both must live while this is used.
  void remember(std::string_view key, const KeyPath& path) {
    previous_key_ = key.data();
    before_last_group_ = 0;
    before_last_index_ = 0;
    ends_in_last_group_ = false;
    if (path.size() < 2 || path.back().is_index()) return;
    const std::string_view member = path.back().key_text();
    before_last_group_ = static_cast<std::size_t>(member.data() - key.data());
    ends_in_last_group_ = ends_key_but_for_its_bracket(member, key);
    if (path.size() >= 3 && path[path.size() - 2].is_index()) remember_last_index(key);
  }

  // The text of the last step of `key`'s path, when that path is the one
  // remembered but for this text, a Key in both: `key` repeats the bytes of
  // the remembered key up to the "[" of its last group, and what follows is
  // one closed group whose content makes a Key (it does not start with a
  // digit), with no "[" after it. Otherwise nothing, which says nothing
  // about the path. The text views `key`.
  std::optional<std::string_view> last_key_beside(std::string_view key) const {
    if (before_last_group_ == 0 || key.size() <= before_last_group_) return std::nullopt;
    return last_key_after(key, before_last_group_);
  }

  // The last two steps of `key`'s path, when that path is the one
  // remembered but for the value of its Index step before the last, a Key
  // in both: the remembered path ends in "[n][k]", and `key` repeats its
  // bytes up to the digits of n, then has up to 19 digits, "][", and a last
  // group as last_key_beside takes it. Such a key is remembered in place of
  // the one before, whose path it then is but for those two steps.
  // Otherwise nothing, which says nothing about the path.
  std::optional<IndexAndKey> take_next_index(std::string_view key) {
    if (before_last_index_ == 0) return std::nullopt;
    return take_next_index_after(key, before_last_index_);
  }

  // Whether the remembered path ends in a Key step of a group and the
  // remembered key right after that group's "]".
  bool ends_in_last_group() const { return ends_in_last_group_; }

 private:
  std::optional<IndexAndKey> take_next_index_after(std::string_view key, std::size_t digits_at);
  void remember_last_index(std::string_view key);
  std::optional<std::string_view> last_key_after(std::string_view key, std::size_t content_at) const;

  const char* previous_key_ = nullptr;
  // The bytes of the remembered key before its last group's content, its
  // "[" included; 0 when its last step is no Key of a group.
  std::size_t before_last_group_ = 0;
  // The bytes of the remembered key before the digits of the Index group
  // right before its last group, that "[" included; 0 when its path does
  // not end in such an Index step and a Key step.
  std::size_t before_last_index_ = 0;
  bool ends_in_last_group_ = false;
};

}  // namespace quillform
