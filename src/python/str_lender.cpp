#include "python/str_lender.hpp"

#include <utility>

namespace quillform {
namespace {

char* characters_of(PyObject* ascii_str) {
  return reinterpret_cast<char*>(reinterpret_cast<PyASCIIObject*>(ascii_str) + 1);
}

}  // namespace

char* StrLender::lend(std::size_t size) {
  if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return nullptr;
  PyObject* const made = PyUnicode_New(static_cast<Py_ssize_t>(size), 127);
  if (made == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  OwnedRef str = OwnedRef::steal(made);
  strs_.push_back(std::move(str));
  return characters_of(made);
}

// The str has only the lender's reference and no hash yet, so the
// interpreter cuts it in place (moving it if its allocator must); a
// failure leaves it as it was.
const char* StrLender::settle_ascii(std::size_t used) {
  PyObject* str = strs_.back().release();
  const bool cut = PyUnicode_Resize(&str, static_cast<Py_ssize_t>(used)) == 0;
  strs_.back() = OwnedRef::steal(str);
  if (!cut) {
    PyErr_Clear();
    return nullptr;
  }
  return characters_of(str);
}

void StrLender::give_back() { strs_.pop_back(); }

}  // namespace quillform
