#pragma once
// Splits a form body into key/value pairs, one at a time and in body order.
// Only '&' separates pairs and the first '=' of a pair separates its key from
// its value; both are found in the raw bytes, before any decoding.

#include <memory_resource>
#include <optional>
#include <string_view>

#include "decode/text.hpp"
#include "decode/text_store.hpp"

namespace quillform {

struct FormPair {
  Text key;
  Text value;
};

// A pair as it stands in the body, before decoding.
struct RawPair {
  std::string_view key;
  std::string_view value;
};

class PairSplitter {
 public:
  PairSplitter(std::string_view body, std::pmr::memory_resource* memory)
      : remaining_(body), texts_(memory) {}

  // The next pair, or nothing once the body is exhausted (and ever after).
  // Its decoded texts live as long as the splitter.
  std::optional<FormPair> next_pair();
  // The next pair undecoded, into `pair`; false once the body is exhausted.
  bool next_raw_pair(RawPair& pair);

 private:
  std::string_view remaining_;
  TextStore texts_;
};

}  // namespace quillform
