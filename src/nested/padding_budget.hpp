#pragma once
// The bound on the Null elements that index steps add to arrays as gaps.
// An index can be as large as 2^64 - 1, and a[n] pads the array with n
// Nulls, so without a bound a body of a few bytes could ask for any amount
// of memory. The bound holds for one call as a whole, so that many keys
// cannot add up to what one key may not do.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

namespace quillform {

// At most 2^17 = 131,072 gap elements per call. A dense array (indexes
// 0, 1, 2, ...) never pads, so the bound only limits sparse indexes, which
// real forms keep small; and it keeps the most that a body of a dozen bytes
// can cost to about 3 MB (a 16-byte node per gap in the native tree, while
// the tree lives, and 8 bytes per item in the Python list).
inline constexpr std::uint64_t kNullPaddingBudget = std::uint64_t{1} << 17;

// The refusal of an index step that would take the padding past the budget.
// It is thrown before anything is allocated for that step, and ends the call
// with a ValueError. The insertion that throws it knows only the index;
// build_nested adds the key, a view of the grouped map's key that stays
// valid while the map lives.
class PaddingLimitExceeded : public std::exception {
 public:
  explicit PaddingLimitExceeded(std::uint64_t index, std::string_view key = {})
      : index_(index), key_(key) {}
  std::uint64_t index() const { return index_; }
  std::string_view key() const { return key_; }
  std::uint64_t limit() const { return kNullPaddingBudget; }
  const char* what() const noexcept override { return "array padding limit exceeded"; }

 private:
  std::uint64_t index_;
  std::string_view key_;
};

// What is left of the budget during one call.
class PaddingBudget {
 public:
  PaddingBudget() = default;

  // Takes `gaps` elements from the budget for the step to `index`, or
  // refuses the step.
  void spend(std::uint64_t gaps, std::uint64_t index) {
    if (gaps > left_) throw PaddingLimitExceeded(index);
    left_ -= gaps;
  }

 private:
  std::uint64_t left_ = kNullPaddingBudget;
};

}  // namespace quillform
