#pragma once
// The one owned-reference type of the module: it holds a strong reference to
// a Python object and releases it exactly once, on every path out of a scope.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace quillform {

class OwnedRef {
 public:
  OwnedRef() = default;
  OwnedRef(const OwnedRef&) = delete;
  OwnedRef& operator=(const OwnedRef&) = delete;
  OwnedRef(OwnedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  OwnedRef& operator=(OwnedRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~OwnedRef() { Py_XDECREF(object_); }

  // Takes over a reference the caller owns (a new reference from the API).
  static OwnedRef steal(PyObject* object) { return OwnedRef(object); }
  // Adds a reference of its own to a borrowed object.
  static OwnedRef borrow(PyObject* object) {
    Py_XINCREF(object);
    return OwnedRef(object);
  }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Hands the reference over to the caller, who becomes responsible for it.
  [[nodiscard]] PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  explicit OwnedRef(PyObject* object) : object_(object) {}

  PyObject* object_ = nullptr;
};

}  // namespace quillform
