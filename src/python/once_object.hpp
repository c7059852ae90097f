#pragma once
// A process-wide Python object made once, on first use, and kept for the
// life of the process. A thread that finds another one making it waits on
// the one-time lock with the interpreter lock released, so the maker can
// finish; the making itself runs with the interpreter lock held.
//
// The one-time lock is the interpreter's own (PyThread_type_lock), made on
// first need and kept for the life of the process like the object, so the
// module needs no thread library symbols of its own.

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <atomic>

namespace quillform {

class OnceObject {
 public:
  // `make` returns a new reference, or null with an exception set; a null
  // result is handed back as it is and a later call tries again. Null with
  // MemoryError set also when the lock cannot be made.
  template <class Make>
  PyObject* get(const Make& make) {
    if (PyObject* object = object_.load(std::memory_order_acquire)) return object;
    PyThread_type_lock lock = one_time_lock();
    if (lock == nullptr) return PyErr_NoMemory();
    if (PyThread_acquire_lock(lock, NOWAIT_LOCK) == 0) {
      Py_BEGIN_ALLOW_THREADS
      PyThread_acquire_lock(lock, WAIT_LOCK);
      Py_END_ALLOW_THREADS
    }
    const Held held{lock};
    PyObject* object = object_.load(std::memory_order_acquire);
    if (object == nullptr) {
      object = make();
      if (object != nullptr) object_.store(object, std::memory_order_release);
    }
    return object;
  }

 private:
  // Releases the lock however the making ends, by return or by exception.
  struct Held {
    PyThread_type_lock lock;
    ~Held() { PyThread_release_lock(lock); }
  };

  // The lock, made by the first thread that needs it: a thread that loses
  // the race to publish its own frees it and uses the winner's.
  PyThread_type_lock one_time_lock() {
    PyThread_type_lock lock = lock_.load(std::memory_order_acquire);
    if (lock != nullptr) return lock;
    PyThread_type_lock made = PyThread_allocate_lock();
    if (made == nullptr) return nullptr;
    if (lock_.compare_exchange_strong(lock, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
    PyThread_free_lock(made);
    return lock;
  }

  std::atomic<PyObject*> object_{nullptr};
  std::atomic<PyThread_type_lock> lock_{nullptr};
};

}  // namespace quillform
