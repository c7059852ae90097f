#include "decode/pair_splitter.hpp"

#include "decode/byte_scan.hpp"
#include "decode/decode_component.hpp"

namespace quillform {

bool PairSplitter::next_raw_pair(RawPair& pair) {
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
    pair.key = std::string_view(data, stop);
    pair.value = std::string_view();
    if (stop < size && data[stop] == '=') {
      end = stop + 1 + scan::find_byte(data + stop + 1, size - stop - 1, '&');
      pair.value = std::string_view(data + stop + 1, end - stop - 1);
    }
    remaining_ = end < size ? remaining_.substr(end + 1) : std::string_view();
    return true;
  }
  return false;
}

std::optional<FormPair> PairSplitter::next_pair() {
  RawPair raw;
  if (!next_raw_pair(raw)) return std::nullopt;
  const Text decoded_key = decode_component(raw.key, texts_);
  const Text decoded_value = decode_component(raw.value, texts_);
  return FormPair{decoded_key, decoded_value};
}

}  // namespace quillform
