#pragma once
// How a long call lets its caller stop it. The phases of a call count the
// work they do, in units of about a byte read or written (an object made
// counts as many), and every kInterval units call the caller's hook: a plain
// function that returns to let the work go on, or throws to abandon it. The
// work then unwinds as for std::bad_alloc, releasing what it built. The
// module's hook runs the interpreter's signal handlers, so that Ctrl-C is
// seen within milliseconds on any body; the native tests and fuzzers give
// none.
//
// The hook may run any code of the caller's, so a phase counts its work only
// where everything it has made so far is whole.

#include <cstddef>

#include "platform/compiler.hpp"

namespace quillform {

class Interruptions {
 public:
  using Hook = void (*)();

  // Units between two calls of the hook: a few milliseconds at most of any
  // phase's work, as measured on large bodies.
  static constexpr std::size_t kInterval = std::size_t{1} << 20;

  // What an object, node or pair costs beyond the bytes of its text.
  static constexpr std::size_t kObjectWork = 64;

  // No hook: the work is never stopped.
  Interruptions() = default;
  explicit Interruptions(Hook hook) : hook_(hook) {}
  Interruptions(const Interruptions&) = delete;
  Interruptions& operator=(const Interruptions&) = delete;

  // Counts `work` units done, and calls the hook when an interval is full.
  void count(std::size_t work) {
    if (work < left_) {
      left_ -= work;
      return;
    }
    interval_done();
  }

 private:
  QUILLFORM_NOINLINE void interval_done() {
    left_ = kInterval;
    if (hook_ != nullptr) hook_();
  }

  Hook hook_ = nullptr;
  std::size_t left_ = kInterval;
};

}  // namespace quillform
