#include "decode/pair_splitter.hpp"

#include "decode/byte_scan.hpp"
#include "decode/decode_component.hpp"

namespace quillform {

std::optional<FormPair> PairSplitter::next_pair() {
  while (!remaining_.empty()) {
    const char* const data = remaining_.data();
    const std::size_t size = remaining_.size();
    if (data[0] == '&') {
      // Empty segments: a run of separators is skipped at once.
      std::size_t at = 1;
      while (at < size && data[at] == '&') ++at;
      remaining_.remove_prefix(at);
      continue;
    }
    // One pass over the segment: the first '=' (if it comes before the
    // next '&') ends the key, then the '&' ends the value.
    const std::size_t stop = scan::find_either(data, size, '&', '=');
    std::size_t end = stop;
    std::string_view key(data, stop);
    std::string_view value;
    if (stop < size && data[stop] == '=') {
      end = stop + 1 + scan::find_byte(data + stop + 1, size - stop - 1, '&');
      value = std::string_view(data + stop + 1, end - stop - 1);
    }
    remaining_ = end < size ? remaining_.substr(end + 1) : std::string_view();
    Text decoded_key = decode_component(key, memory_);
    Text decoded_value = decode_component(value, memory_);
    return FormPair{std::move(decoded_key), std::move(decoded_value)};
  }
  return std::nullopt;
}

}  // namespace quillform
