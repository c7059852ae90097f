#pragma once
// A process-wide Python object made once, on first use, and kept for the
// life of the process. A thread that finds another one making it waits on
// the one-time lock with the interpreter lock released, so the maker can
// finish; the making itself runs with the interpreter lock held.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <mutex>

namespace quillform {

class OnceObject {
 public:
  // `make` returns a new reference, or null with an exception set; a null
  // result is handed back as it is and a later call tries again.
  template <class Make>
  PyObject* get(const Make& make) {
    if (PyObject* object = object_.load(std::memory_order_acquire)) return object;
    if (!lock_.try_lock()) {
      Py_BEGIN_ALLOW_THREADS
      lock_.lock();
      Py_END_ALLOW_THREADS
    }
    std::lock_guard<std::mutex> held(lock_, std::adopt_lock);
    PyObject* object = object_.load(std::memory_order_acquire);
    if (object == nullptr) {
      object = make();
      if (object != nullptr) object_.store(object, std::memory_order_release);
    }
    return object;
  }

 private:
  std::atomic<PyObject*> object_{nullptr};
  std::mutex lock_;
};

}  // namespace quillform
