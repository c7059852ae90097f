#include "nested/nested_to_python.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "lib/created.hpp"
#include "lib/python_text.hpp"
#include "lib/python_memory.hpp"

namespace quillform {
namespace {

bool is_container(const FormValue& value) { return value.is_array() || value.is_object(); }

OwnedRef leaf_to_python(const FormValue& value) {
  if (value.is_string()) return text_to_python(value.as_string());
  return OwnedRef::borrow(Py_None);
}

// A list or dict being filled, and the node it is made from.
struct Frame {
  const FormValue* node;
  OwnedRef container;
  std::size_t next = 0;  // the element or entry to convert next

  std::size_t child_count() const {
    return node->is_array() ? node->as_array().size() : node->as_object().size();
  }
  const FormValue& child() const {
    return node->is_array() ? node->as_array()[next] : node->as_object().entries()[next].value;
  }

  // Stores the converted child `item` and moves on, or hands back the error
  // taken from the interpreter. Our own references to the item and the key
  // go whether the store succeeded or not.
  [[nodiscard]] std::optional<PythonError> store(OwnedRef item) {
    if (node->is_array()) {
      if (PyList_Append(container.get(), item.get()) < 0) return PythonError::fetch();
    } else {
      const OwnedRef key = text_to_python(node->as_object().entries()[next].key);
      if (PyDict_SetItem(container.get(), key.get(), item.get()) < 0) return PythonError::fetch();
    }
    ++next;
    return std::nullopt;
  }
};

Frame open_frame(const FormValue& node) {
  return Frame{&node, created(node.is_array() ? PyList_New(0) : PyDict_New())};
}

// The containers under construction, released innermost first when the
// conversion is abandoned.
class FrameStack {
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
  OwnedRef pop() {
    OwnedRef container = std::move(frames_.back().container);
    frames_.pop_back();
    return container;
  }

 private:
  std::pmr::vector<Frame> frames_;
};

}  // namespace

Result<OwnedRef> to_python(const FormValue& value) {
  if (!is_container(value)) return leaf_to_python(value);
  FrameStack stack;
  stack.push(open_frame(value));
  for (;;) {
    Frame& frame = stack.top();
    if (frame.next == frame.child_count()) {
      OwnedRef done = stack.pop();
      if (stack.empty()) return done;
      if (std::optional<PythonError> error = stack.top().store(std::move(done))) return std::move(*error);
      continue;
    }
    const FormValue& child = frame.child();
    if (is_container(child)) {
      // `frame` may move when the stack grows; it is not used after this.
      stack.push(open_frame(child));
    } else if (std::optional<PythonError> error = frame.store(leaf_to_python(child))) {
      return std::move(*error);
    }
  }
}

}  // namespace quillform
