#pragma once
// The outcome of an operation that can end with a Python error: its value,
// or the error as a value for the entry point to raise.

#include <utility>
#include <variant>

#include "python/python_error.hpp"

namespace quillform {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  Result(PythonError error) : outcome_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return outcome_.index() == 0; }
  T& value() { return std::get<0>(outcome_); }
  PythonError& error() { return std::get<1>(outcome_); }

 private:
  std::variant<T, PythonError> outcome_;
};

}  // namespace quillform
