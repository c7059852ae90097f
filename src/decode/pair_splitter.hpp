#pragma once
// Splits a form body into key/value pairs, one at a time and in body order.
// Only '&' separates pairs and the first '=' of a pair separates its key from
// its value; both are found in the raw bytes, before any decoding.

#include <optional>
#include <string_view>

#include "decode/memory_resource.hpp"
#include "decode/text.hpp"
#include "decode/text_store.hpp"

namespace quillform {

struct FormPair {
  Text key;
  Text value;
};

// A pair as it stands in the body, before decoding. A part marked plain has
// no '+', no '%' and no byte outside ASCII, so decoding would leave it as it
// is; unmarked parts may still turn out unchanged.
struct RawPair {
  std::string_view key;
  std::string_view value;
  bool key_plain = false;
  bool value_plain = false;
};

class PairSplitter {
 public:
  PairSplitter(std::string_view body, MemoryResource* memory)
      : remaining_(body), texts_(memory) {}

  // The next pair, or nothing once the body is exhausted (and ever after).
  // Its decoded texts live as long as the splitter.
  std::optional<FormPair> next_pair();
  // The next pair undecoded, into `pair`; false once the body is exhausted.
  bool next_raw_pair(RawPair& pair);
  // The part of the body not split yet.
  std::string_view remaining() const { return remaining_; }

 private:
  std::string_view remaining_;
  TextStore texts_;
};

// The decoded key and value of a raw pair; decoded bytes go to `texts`.
Text decode_key(const RawPair& pair, TextStore& texts);
Text decode_value(const RawPair& pair, TextStore& texts);

}  // namespace quillform
