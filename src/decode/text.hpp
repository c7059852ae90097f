#pragma once
// Decoded text: either a view of the request body (decoding changed nothing)
// or a string of its own (decoding produced different bytes). Consumers only
// tell the two apart to decide whether storing the text needs a copy.

#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillform {

// Every string the core owns is allocated from the call's memory resource.
using String = std::pmr::string;

class Text {
 public:
  static Text view_of(std::string_view bytes) { return Text(bytes); }
  static Text owning(String&& bytes) { return Text(std::move(bytes)); }

  std::string_view bytes() const {
    if (const auto* view = std::get_if<std::string_view>(&storage_)) return *view;
    return std::get<String>(storage_);
  }
  bool is_view() const { return std::holds_alternative<std::string_view>(storage_); }

  // The text as an owned string: a view is copied once, an owned string is
  // moved out without a copy.
  String into_string(std::pmr::memory_resource* memory) && {
    if (auto* owned = std::get_if<String>(&storage_)) return std::move(*owned);
    return String(std::get<std::string_view>(storage_), memory);
  }

 private:
  explicit Text(std::string_view bytes) : storage_(bytes) {}
  explicit Text(String&& bytes) : storage_(std::move(bytes)) {}

  std::variant<std::string_view, String> storage_;
};

}  // namespace quillform
