#include "grouped/str_hash.hpp"

#include <atomic>
#include <cstring>
#include <string>

#include "python/owned_ref.hpp"

// 3.13 took the bytes hash out of the public headers, though the
// interpreter still exports it; 3.14 published it as Py_HashBuffer.
#if PY_VERSION_HEX >= 0x030D0000 && PY_VERSION_HEX < 0x030E0000
extern "C" PyAPI_FUNC(Py_hash_t) _Py_HashBytes(const void*, Py_ssize_t);
#endif

namespace quillform {
namespace {

std::uint64_t interpreter_hash(const char* bytes, std::size_t size) {
#if PY_VERSION_HEX >= 0x030E0000
  return static_cast<std::uint64_t>(Py_HashBuffer(bytes, static_cast<Py_ssize_t>(size)));
#else
  return static_cast<std::uint64_t>(_Py_HashBytes(bytes, static_cast<Py_ssize_t>(size)));
#endif
}

std::atomic<KeyHashFunction> chosen{nullptr};

// Whether hash() of the ASCII str of `text` equals the hash of its bytes,
// and whether a str made as the conversions make it (PyUnicode_New, then its
// data written) keeps that hash where set_str_hash puts it.
bool agrees_on(const std::string& text) {
  const auto length = static_cast<Py_ssize_t>(text.size());
  const OwnedRef str = OwnedRef::steal(PyUnicode_New(length, 127));
  if (!str) return false;
  std::memcpy(PyUnicode_DATA(str.get()), text.data(), text.size());
  const Py_hash_t expected = PyObject_Hash(str.get());
  if (expected == -1) return false;
  if (reinterpret_cast<PyASCIIObject*>(str.get())->hash != expected) return false;
  return interpreter_hash(text.data(), text.size()) == static_cast<std::uint64_t>(expected);
}

bool interpreter_hash_agrees() {
  // Every length up to past the small-string cutoff an interpreter may be
  // built with, and a few long ones across the block sizes of its hashes.
  std::string text;
  for (std::size_t length = 2; length <= 80; ++length) {
    text.push_back(static_cast<char>('!' + (length * 7) % 90));
    if (!agrees_on(text)) return false;
  }
  text.assign(1000, 'k');
  return agrees_on(text);
}

}  // namespace

void choose_str_hash() {
  if (chosen.load(std::memory_order_acquire) != nullptr) return;
  if (interpreter_hash_agrees()) {
    chosen.store(&interpreter_hash, std::memory_order_release);
  } else {
    PyErr_Clear();
  }
}

KeyHashFunction str_hash_function() { return chosen.load(std::memory_order_acquire); }

}  // namespace quillform
