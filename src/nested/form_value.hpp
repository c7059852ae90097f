#pragma once
// A node of the nested tree: Null, String, Array or Object. A node owns its
// whole subtree; moving a node moves the subtree and leaves Null behind.
//
// A node is two words, so moving a node copies two words whatever its kind,
// and the arrays and entry sequences that hold nodes stay small.
// - String: a view of text that outlives the tree: the node points at the
//   bytes and keeps the length, and whether the bytes are known to be ASCII. The tree of a body borrows the texts of its
//   grouped map, which lives until the tree is converted and released, so a
//   value is neither copied nor freed on its way through the tree.
// - Array: the node points to a block of the tree's memory that holds the
//   growable sequence of elements.
// - Object: likewise, a block that holds the ObjectMap.
// Each block records, through its allocator, the memory it is to be returned
// to.
//
// Trees can be as deep as a key is long (a key of a million "[]" groups makes
// a million levels), so releasing a node never recurses once per level: the
// destructor takes the subtree apart in a loop, by rotation, without
// allocating. While an exception unwinds the call, a subtree whose memory
// takes all its blocks back at its end (the tree memory of a call) is not
// taken apart at all: it is left to that memory.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/memory_resource.hpp"
#include "nested/object_map.hpp"

namespace quillform {

class FormValue {
 public:
  enum class Kind : std::uint8_t { Null, String, Array, Object };
  using Array = ResourceVector<FormValue>;

  FormValue() noexcept = default;  // Null
  // A String that views `bytes`, which must outlive the node. `ascii` marks
  // bytes known to be all below 0x80, so that the conversion need not look.
  static FormValue text(std::string_view bytes, bool ascii = false) noexcept {
    return FormValue(const_cast<char*>(bytes.data()),
                     (static_cast<std::uint64_t>(bytes.size()) << kLengthShift) | (ascii ? kAsciiBit : 0) |
                         static_cast<std::uint64_t>(Kind::String));
  }
  // These take over the payload; its block comes from the payload's memory.
  explicit FormValue(Array&& elements);
  explicit FormValue(ObjectMap&& members);

  static FormValue empty_array(MemoryResource* memory) { return FormValue(Array(memory)); }
  static FormValue empty_object(MemoryResource* memory) { return object_with_room(memory, 0); }
  // An empty Object with room for `members` (see ObjectMap), its map made
  // in its block.
  static FormValue object_with_room(MemoryResource* memory, std::size_t members);

  FormValue(FormValue&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)), word_(std::exchange(other.word_, kNullWord)) {}
  FormValue& operator=(FormValue&& other) noexcept {
    // The old payload goes through the destructor, so that it too is
    // released without recursion. `other` may lie inside this very subtree.
    FormValue incoming(std::move(other));
    swap(incoming);
    return *this;
  }
  FormValue(const FormValue&) = delete;
  FormValue& operator=(const FormValue&) = delete;
  ~FormValue() {
    if (is_container()) release();
  }

  Kind kind() const { return static_cast<Kind>(word_ & kKindMask); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  // An Array or an Object.
  bool is_container() const { return (word_ & kContainerBit) != 0; }

  // The payload of the matching kind; asking for another kind is a broken
  // invariant of the caller.
  std::string_view as_string() const {
    const char* bytes = static_cast<const char*>(checked_block(Kind::String));
    return {bytes, static_cast<std::size_t>(word_ >> kLengthShift)};
  }
  // Whether a String was made with its bytes marked ASCII.
  bool is_marked_ascii() const { return (word_ & kAsciiBit) != 0; }
  Array& as_array() { return *static_cast<Array*>(checked_block(Kind::Array)); }
  const Array& as_array() const { return *static_cast<const Array*>(checked_block(Kind::Array)); }
  ObjectMap& as_object() { return *static_cast<ObjectMap*>(checked_block(Kind::Object)); }
  const ObjectMap& as_object() const { return *static_cast<const ObjectMap*>(checked_block(Kind::Object)); }

 private:
  // The low bits of the word hold the kind and a String's ASCII mark, the
  // others a String's length.
  static constexpr std::uint64_t kKindMask = 3;
  static constexpr std::uint64_t kContainerBit = 2;  // set for Array and Object
  static constexpr std::uint64_t kAsciiBit = 4;
  static constexpr unsigned kLengthShift = 3;
  static constexpr std::uint64_t kNullWord = static_cast<std::uint64_t>(Kind::Null);

  FormValue(void* block, std::uint64_t word) noexcept : block_(block), word_(word) {}
  void swap(FormValue& other) noexcept {
    std::swap(block_, other.block_);
    std::swap(word_, other.word_);
  }
  void* checked_block(Kind wanted) const {
    if (kind() != wanted) [[unlikely]] wrong_kind();
    return block_;
  }
  [[noreturn]] static void wrong_kind();

  // Frees the block of an Array or Object, after the subtree below it.
  void release() noexcept;
  MemoryResource* payload_memory() const noexcept;
  void free_block() noexcept;

  // An Array or Object that is not empty: releasing it means releasing
  // further nodes.
  bool has_descendants() const noexcept;
  // For an Array or Object: whether any child is an Array or Object.
  bool has_container_child() const noexcept;
  void release_descendants() noexcept;
  static std::size_t child_count(const FormValue& node) noexcept;
  static FormValue& child(FormValue& node, std::size_t at) noexcept;
  static void drop_last_child(FormValue& node) noexcept;

  void* block_ = nullptr;
  std::uint64_t word_ = kNullWord;
};

static_assert((static_cast<unsigned>(FormValue::Kind::Array) & 2) != 0 &&
                  (static_cast<unsigned>(FormValue::Kind::Object) & 2) != 0 &&
                  (static_cast<unsigned>(FormValue::Kind::String) & 2) == 0,
              "the container bit marks Arrays and Objects only");

// A member of an object map. It is defined here, where its value type is
// complete.
// The key views text that outlives the map, as a String's text does.
struct ObjectEntry {
  std::string_view key;
  FormValue value;
};

inline std::size_t ObjectMap::size() const { return entries_.size(); }
inline bool ObjectMap::empty() const { return entries_.empty(); }

inline void ObjectMap::append_new(std::string_view key, FormValue&& value) {
  if (index_ != nullptr || entries_.size() == entries_.capacity()) {
    append_new_growing(key, std::move(value));
    return;
  }
  entries_.push_back(ObjectEntry{key, std::move(value)});
}

}  // namespace quillform
