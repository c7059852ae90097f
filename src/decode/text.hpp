#pragma once
// Decoded text: either a view of the request body (decoding changed nothing)
// or a string of its own (decoding produced different bytes). Both forms are
// kept as they are wherever the text is stored; readers see only the bytes.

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
  friend bool operator==(const Text& text, std::string_view other) { return text.bytes() == other; }

 private:
  explicit Text(std::string_view bytes) : storage_(bytes) {}
  explicit Text(String&& bytes) : storage_(std::move(bytes)) {}

  std::variant<std::string_view, String> storage_;
};

}  // namespace quillform
