#include "nested/nested_to_python.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "decode/byte_scan.hpp"
#include "lib/created.hpp"
#include "lib/python_memory.hpp"

namespace quillform {
namespace {

// Whether every byte of `text` is below 0x80. The tree's texts are mostly
// field names and short values: up to sixteen bytes they are read as two
// overlapping words (or halves), without a loop.
bool is_ascii(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  if (size > 16) return scan::is_ascii(data, size);
  if (size >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, data, 8);
    std::memcpy(&tail, data + size - 8, 8);
    return ((head | tail) & 0x8080808080808080ull) == 0;
  }
  if (size >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, data, 4);
    std::memcpy(&tail, data + size - 4, 4);
    return ((head | tail) & 0x80808080u) == 0;
  }
  unsigned bits = 0;
  for (std::size_t at = 0; at < size; ++at) bits |= static_cast<unsigned char>(data[at]);
  return (bits & 0x80) == 0;
}

// Copies `text` (two bytes or more) to `to`. Up to sixteen bytes it is moved
// as two overlapping words (or halves), without a call into the library.
void copy_bytes(char* to, std::string_view text) {
  const char* from = text.data();
  const std::size_t size = text.size();
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else {
    std::uint16_t head, tail;
    std::memcpy(&head, from, 2);
    std::memcpy(&tail, from + size - 2, 2);
    std::memcpy(to, &head, 2);
    std::memcpy(to + size - 2, &tail, 2);
  }
}

// The str of a text of the tree (well-formed UTF-8). Pure ASCII is copied
// straight into a new compact str, the very object
// PyUnicode_FromStringAndSize makes of it, without its decoder. Lengths 0 and
// 1 go through that call, which hands out the interpreter's shared empty and
// one-character strings.
OwnedRef str_of(std::string_view text) {
  const auto length = static_cast<Py_ssize_t>(text.size());
  if (length > 1 && is_ascii(text)) {
    OwnedRef str = created(PyUnicode_New(length, 127));
    copy_bytes(static_cast<char*>(PyUnicode_DATA(str.get())), text);
    return str;
  }
  return created(PyUnicode_FromStringAndSize(text.data(), length));
}

OwnedRef leaf_to_python(const FormValue& value) {
  if (value.is_string()) return str_of(value.as_string());
  return OwnedRef::borrow(Py_None);
}

// A list or dict being filled, and the children of the node it is made from:
// an Array's elements or an Object's entries.
struct Frame {
  OwnedRef container;
  const FormValue* elements;  // null for an Object
  const ObjectEntry* entries;
  std::size_t count;
  std::size_t next = 0;  // the child to convert next

  const FormValue& child() const { return elements != nullptr ? elements[next] : entries[next].value; }

  // Stores the converted child `item` and moves on, or hands back the error
  // taken from the interpreter. Our own references to the item and the key
  // go whether the store succeeded or not.
  [[nodiscard]] std::optional<PythonError> store(OwnedRef item) {
    if (elements != nullptr) {
      if (PyList_Append(container.get(), item.get()) < 0) return PythonError::fetch();
    } else {
      const OwnedRef key = str_of(entries[next].key);
      if (PyDict_SetItem(container.get(), key.get(), item.get()) < 0) return PythonError::fetch();
    }
    ++next;
    return std::nullopt;
  }

  // Converts and stores the children up to the next container (or the end).
  [[nodiscard]] std::optional<PythonError> store_leaves() {
    while (next < count && !child().is_container()) {
      if (std::optional<PythonError> error = store(leaf_to_python(child()))) return error;
    }
    return std::nullopt;
  }
};

Frame open_frame(const FormValue& node) {
  if (node.is_array()) {
    const FormValue::Array& elements = node.as_array();
    return Frame{created(PyList_New(0)), elements.data(), nullptr, elements.size()};
  }
  const std::span<const ObjectEntry> entries = node.as_object().entries();
  return Frame{created(PyDict_New()), nullptr, entries.data(), entries.size()};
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
  if (!value.is_container()) return leaf_to_python(value);
  FrameStack stack;
  stack.push(open_frame(value));
  for (;;) {
    Frame& frame = stack.top();
    if (std::optional<PythonError> error = frame.store_leaves()) return std::move(*error);
    if (frame.next == frame.count) {
      OwnedRef done = stack.pop();
      if (stack.empty()) return done;
      if (std::optional<PythonError> error = stack.top().store(std::move(done))) return std::move(*error);
      continue;
    }
    // `frame` may move when the stack grows; it is not used after this.
    stack.push(open_frame(frame.child()));
  }
}

}  // namespace quillform
