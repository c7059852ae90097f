#pragma once
// A node of the nested tree: Null, String, Array or Object. A node owns its
// whole subtree; moving a node moves the subtree and leaves Null behind.
//
// Trees can be as deep as a key is long (a key of a million "[]" groups makes
// a million levels), so releasing a node never recurses once per level: the
// destructor takes the subtree apart in a loop, by rotation, without
// allocating.

#include <cstddef>
#include <memory_resource>
#include <utility>
#include <variant>
#include <vector>

#include "decode/text.hpp"
#include "nested/object_map.hpp"

namespace quillform {

class FormValue {
 public:
  enum class Kind { Null, String, Array, Object };
  using Array = std::pmr::vector<FormValue>;

  FormValue() noexcept = default;  // Null
  explicit FormValue(String&& text) noexcept : payload_(std::move(text)) {}
  explicit FormValue(Array&& elements) noexcept : payload_(std::move(elements)) {}
  explicit FormValue(ObjectMap&& members) noexcept : payload_(std::move(members)) {}

  static FormValue empty_array(std::pmr::memory_resource* memory) { return FormValue(Array(memory)); }
  static FormValue empty_object(std::pmr::memory_resource* memory) { return FormValue(ObjectMap(memory)); }

  FormValue(FormValue&& other) noexcept : payload_(std::move(other.payload_)) { other.payload_ = Null{}; }
  FormValue& operator=(FormValue&& other) noexcept {
    // The old payload goes through the destructor, so that it too is
    // released without recursion. `other` may lie inside this very subtree.
    FormValue incoming(std::move(other));
    std::swap(payload_, incoming.payload_);
    return *this;
  }
  FormValue(const FormValue&) = delete;
  FormValue& operator=(const FormValue&) = delete;
  ~FormValue() {
    if (has_descendants()) release_descendants();
  }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // The payload of the matching kind; asking for another kind is a broken
  // invariant of the caller.
  String& as_string() { return std::get<String>(payload_); }
  const String& as_string() const { return std::get<String>(payload_); }
  Array& as_array() { return std::get<Array>(payload_); }
  const Array& as_array() const { return std::get<Array>(payload_); }
  ObjectMap& as_object() { return std::get<ObjectMap>(payload_); }
  const ObjectMap& as_object() const { return std::get<ObjectMap>(payload_); }

 private:
  struct Null {};

  // An Array or Object that is not empty: releasing it means releasing
  // further nodes.
  bool has_descendants() const noexcept;
  void release_descendants() noexcept;
  static std::size_t child_count(const FormValue& node) noexcept;
  static FormValue& child(FormValue& node, std::size_t at) noexcept;
  static void drop_last_child(FormValue& node) noexcept;

  // The alternatives follow the order of Kind.
  std::variant<Null, String, Array, ObjectMap> payload_;
};

// A member of an object map. It is defined here, where its value type is
// complete.
struct ObjectEntry {
  String key;
  FormValue value;
};

inline std::size_t ObjectMap::size() const { return entries_.size(); }
inline bool ObjectMap::empty() const { return entries_.empty(); }

}  // namespace quillform
