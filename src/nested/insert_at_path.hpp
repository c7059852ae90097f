#pragma once
// Storing one key's leaf at its path in the nested tree.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "memory/memory_resource.hpp"
#include "nested/form_value.hpp"
#include "nested/key_path.hpp"
#include "nested/padding_budget.hpp"

namespace quillform {

// Walks `path` from `node` and stores `leaf` at its end. Whatever stands in
// the way is replaced: a Key step turns a node that is not an Object into an
// empty Object, an Index step one that is not an Array into an empty Array.
// A Key step enters member k (appended as Null if missing); an Index step n
// pads the array with Nulls to n + 1 elements and enters element n. The last
// step stores the leaf, replacing what was there in place.
//
// The only refusal is an index whose gaps would overdraw `budget`
// (PaddingLimitExceeded, thrown before the step changes anything). New nodes
// are allocated from `memory`.
void insert_at_path(FormValue& node, const KeyPath& path, FormValue&& leaf, PaddingBudget& budget,
                    MemoryResource* memory);

// insert_at_path for the keys of one body, one after the other, from the
// root. Successive keys of a form mostly share their first steps (rows[0][a],
// rows[0][b], ...), so the inserter remembers the nodes that the previous
// path passed through and resumes the walk below the steps the next path
// shares with it. The result is the same as walking from the root: on a
// shared step the walk would find the node already of the needed kind and
// the member or element present, and so change nothing.
//
// The remembered nodes stay valid because storing a leaf changes only the
// last container of its path, and a walk changes only nodes below the ones
// it resumes from. The tree must therefore change only through this inserter
// while it is in use. The Key steps of the remembered path view the previous
// key, which must live as long (the grouped map's keys do).
class PathInserter {
 public:
  PathInserter(FormValue& root, MemoryResource* memory) : root_(root), memory_(memory), trail_(memory) {}

  void insert(const KeyPath& path, FormValue&& leaf, PaddingBudget& budget);

  // What insert does for a path that is the previous one's but for the
  // text of its last step, `member`, a Key step in both (see
  // PreviousPath::last_key_beside): `leaf` stored under `member` in the
  // Object that took the previous leaf, which nothing has changed since but
  // that store. The trail stays as it is: the steps before the last are the
  // same.
  void store_beside_previous(std::string_view member, FormValue&& leaf) {
    trail_.back().node->as_object().store(member, std::move(leaf));
  }

  // The same for a caller that knows `member` is not yet a member of that
  // Object: appended without a lookup.
  void append_beside_previous(std::string_view member, FormValue&& leaf) {
    trail_.back().node->as_object().append_new(member, std::move(leaf));
  }

  // The members of the Object that took the previous leaf, for a previous
  // path of two steps or more whose last step is a Key.
  std::size_t members_beside_previous() const { return trail_.back().node->as_object().size(); }

  // What insert does for a path that is the previous one's but for its
  // last two steps, Index `index` and Key `member` in place of an Index and
  // a Key (see PreviousPath::take_next_index): `leaf` stored under `member`
  // in element `index` of the Array that the previous path's Index step
  // entered, which nothing has changed since but the stores below that
  // element. The trail's last node becomes that element.
  void store_at_next_index(std::uint64_t index, std::string_view member, FormValue&& leaf, PaddingBudget& budget);

 private:
  // A step of the previous path before its last, and the node it led to.
  struct Passed {
    PathStep step;
    FormValue* node;
  };

  FormValue& root_;
  MemoryResource* memory_;
  ResourceVector<Passed> trail_;
};

}  // namespace quillform
