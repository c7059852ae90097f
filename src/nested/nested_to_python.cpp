#include "nested/nested_to_python.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "python/created.hpp"
#include "python/key_str_cache.hpp"
#include "python/python_memory.hpp"
#include "python/python_text.hpp"

namespace quillform {
namespace {

OwnedRef leaf_to_python(const FormValue& value) {
  if (value.is_string()) {
    return value.is_marked_ascii() ? ascii_to_python(value.as_string()) : text_to_python(value.as_string());
  }
  return OwnedRef::borrow(Py_None);
}

// A list or dict being filled, the node it is made from, and that node's
// children: an Array's elements or an Object's entries.
struct Frame {
  OwnedRef container;
  FormValue* node;
  FormValue* elements;  // null for an Object
  ObjectEntry* entries;
  std::size_t count;
  // Whether the keys go through the cache: not those of the root, whose
  // keys are distinct and met only once.
  bool shares_keys;
  std::size_t next = 0;  // the child to convert next

  FormValue& child() const { return elements != nullptr ? elements[next] : entries[next].value; }

  // Stores the converted child `item`, of `work` units, and moves on, or
  // hands back the error taken from the interpreter. Our own references to
  // the item and the key go whether the store succeeded or not.
  [[nodiscard]] std::optional<PythonError> store(OwnedRef item, std::size_t work, KeyStrCache& keys,
                                                 Interruptions& interruptions) {
    if (elements != nullptr) {
      if (PyList_Append(container.get(), item.get()) < 0) return PythonError::fetch();
    } else {
      const std::string_view key = entries[next].key;
      work += key.size() + Interruptions::kObjectWork;
      const OwnedRef owned_key = shares_keys ? keys.str_of(key) : text_to_python(key);
      if (PyDict_SetItem(container.get(), owned_key.get(), item.get()) < 0) return PythonError::fetch();
    }
    ++next;
    interruptions.count(work);
    return std::nullopt;
  }

  // Converts and stores the children up to the next container (or the end).
  [[nodiscard]] std::optional<PythonError> store_leaves(KeyStrCache& keys, Interruptions& interruptions) {
    while (next < count && !child().is_container()) {
      const FormValue& leaf = child();
      const std::size_t work = Interruptions::kObjectWork + (leaf.is_string() ? leaf.as_string().size() : 0);
      if (std::optional<PythonError> error = store(leaf_to_python(leaf), work, keys, interruptions)) return error;
    }
    return std::nullopt;
  }
};

Frame open_frame(FormValue& node, bool root) {
  if (node.is_array()) {
    FormValue::Array& elements = node.as_array();
    return Frame{created(PyList_New(0)), &node, elements.data(), nullptr, elements.size(), false};
  }
  const std::span<ObjectEntry> entries = node.as_object().entries();
  return Frame{created(PyDict_New()), &node, nullptr, entries.data(), entries.size(), !root};
}

// The containers under construction, released innermost first when the
// conversion is abandoned.
class FrameStack {
  static constexpr std::size_t kMostChildrenReleasedEarly = 64;

 public:
  FrameStack() : frames_(python_memory()) {}
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  ~FrameStack() {
    while (!frames_.empty()) frames_.pop_back();
  }

  bool empty() const { return frames_.empty(); }
  Frame& top() { return frames_.back(); }
  void push(Frame&& frame) { frames_.push_back(std::move(frame)); }
  // The finished container of the top frame. A node of a few children is
  // released here: the tree's many small containers so go back while the
  // conversion makes their Python objects. Every child is a leaf or a
  // container released when its own frame finished, so this takes one pass
  // over the children and no deeper. A node of many children is left to
  // the release of the whole tree after the conversion: its storage is one
  // large block beside its many Python children, and freeing it early only
  // costs time.
  OwnedRef pop() {
    OwnedRef container = std::move(frames_.back().container);
    if (frames_.back().count <= kMostChildrenReleasedEarly) *frames_.back().node = FormValue();
    frames_.pop_back();
    return container;
  }

 private:
  ResourceVector<Frame> frames_;
};

}  // namespace

Result<OwnedRef> to_python(FormValue&& value, Interruptions& interruptions) {
  if (!value.is_container()) return leaf_to_python(value);
  // Made before the stack, so released after the containers that hold
  // its strs.
  KeyStrCache keys;
  FrameStack stack;
  stack.push(open_frame(value, true));
  for (;;) {
    Frame& frame = stack.top();
    if (std::optional<PythonError> error = frame.store_leaves(keys, interruptions)) return std::move(*error);
    if (frame.next == frame.count) {
      OwnedRef done = stack.pop();
      if (stack.empty()) return done;
      std::optional<PythonError> error =
          stack.top().store(std::move(done), Interruptions::kObjectWork, keys, interruptions);
      if (error) return std::move(*error);
      continue;
    }
    // `frame` may move when the stack grows; it is not used after this.
    stack.push(open_frame(frame.child(), false));
  }
}

}  // namespace quillform
