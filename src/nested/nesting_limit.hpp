#pragma once
// The bound on how deeply one key may nest. Every step of a key path is a
// level of the nested result, and a key of a megabyte of "[]" groups would
// otherwise make a result half a million levels deep: costly to build, and
// a hazard for everything that walks it afterwards (serialising, printing,
// comparing, copying, pickling), which recurses once per level.

#include <cstddef>
#include <exception>
#include <string_view>

namespace quillform {

// The greatest number of steps in a key path, the first name included:
// a[b][c] has 3. Forms nest a few levels as a rule. Up to this depth the
// results survive the interpreter's recursive walks even when these start
// deep in a call stack: the copying module, for one, spends two Python
// frames per level.
inline constexpr std::size_t kMaxKeyPathSteps = 64;

// The refusal of a key whose path has more steps. It is thrown while the
// key's path is read, before the tree grows for it, and ends the call with
// a ValueError. The key is a view of the grouped map's key, which stays
// valid while the map lives.
class NestingLimitExceeded : public std::exception {
 public:
  explicit NestingLimitExceeded(std::string_view key) : key_(key) {}
  std::string_view key() const { return key_; }
  std::size_t limit() const { return kMaxKeyPathSteps; }
  const char* what() const noexcept override { return "key nesting limit exceeded"; }

 private:
  std::string_view key_;
};

}  // namespace quillform
