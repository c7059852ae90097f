// Fuzzes the component decoder and the key decoder: the text is well-formed
// UTF-8, equals the reference decoding, is a view of the input exactly when
// decoding changed nothing, and every allocation goes through the memory resource and is
// handed back, also when one of them is refused. Then every kernel level
// that this processor runs must agree with the portable kernels on the
// input and on its decoded bytes (checking, measuring and, where they are
// well-formed, widening), writing only into an exactly sized buffer. A
// long text decoded into lent room is the same text, wherever the lender
// puts it and whether or not it refuses.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/cpu_features.hpp"
#include "decode/decode_component.hpp"
#include "decode/pair_splitter.hpp"
#include "decode/percent_decode.hpp"
#include "decode/text_lender.hpp"
#include "decode/utf8_kernels.hpp"
#include "decode/utf8_widen.hpp"
#include "fuzz_support.hpp"
#include "reference_model.hpp"

namespace fz = quillform::fuzz;

namespace {

using quillform::SimdLevel;

// The decoded bytes of `raw` with the kernels of `level`, from `first` on,
// in a buffer of exactly the input's length.
std::string decoded_with(SimdLevel level, std::string_view raw, std::size_t first) {
  const std::unique_ptr<char[]> out(new char[raw.size()]);
  const std::size_t length = quillform::percent_decode_with(level, raw.data(), raw.size(), first, out.get());
  FUZZ_REQUIRE(length <= raw.size());
  return std::string(out.get(), length);
}

bool all_ascii(std::string_view bytes) {
  for (const char byte : bytes) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

// The characters of a well-formed text widened by the kernels of `level`
// into units of `Unit`, in a buffer of exactly their count.
template <class Unit>
std::vector<Unit> widened_with(SimdLevel level, std::string_view text, std::size_t characters) {
  std::vector<Unit> out(characters);
  quillform::widen_utf8_with(level, text, out.data());
  return out;
}

// Every level widens a well-formed text as the portable kernels do, into
// every unit wide enough for its widest character.
void check_widening(std::string_view text) {
  const quillform::Utf8Shape shape = quillform::measure_utf8_with(SimdLevel::portable, text);
  const std::vector<std::uint32_t> wide = widened_with<std::uint32_t>(SimdLevel::portable, text, shape.characters);
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    FUZZ_REQUIRE(widened_with<std::uint32_t>(level, text, shape.characters) == wide);
    if (shape.widest <= 0xFFFF) {
      const std::vector<std::uint16_t> units = widened_with<std::uint16_t>(level, text, shape.characters);
      FUZZ_REQUIRE(std::vector<std::uint32_t>(units.begin(), units.end()) == wide);
    }
    if (shape.widest <= 0xFF) {
      const std::vector<std::uint8_t> units = widened_with<std::uint8_t>(level, text, shape.characters);
      FUZZ_REQUIRE(std::vector<std::uint32_t>(units.begin(), units.end()) == wide);
    }
  }
}

void check_utf8_kernels(std::string_view bytes) {
  const std::size_t valid = quillform::valid_utf8_prefix_with(SimdLevel::portable, bytes);
  FUZZ_REQUIRE(valid <= bytes.size());
  FUZZ_REQUIRE(fz::well_formed_utf8(bytes.substr(0, valid)));
  FUZZ_REQUIRE((valid == bytes.size()) == fz::well_formed_utf8(bytes));
  const bool ascii = all_ascii(bytes);
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    FUZZ_REQUIRE(quillform::valid_utf8_prefix_with(level, bytes) == valid);
    const quillform::Utf8Scan scan = quillform::scan_utf8_with(level, bytes);
    FUZZ_REQUIRE(scan.valid == valid);
    FUZZ_REQUIRE(scan.ascii == ascii);
    // The scan that measures: the same answer, and the shape of a
    // well-formed text.
    const quillform::Utf8MeasuredScan measured = quillform::scan_measure_utf8_with(level, bytes);
    FUZZ_REQUIRE(measured.scan.valid == valid && measured.scan.ascii == ascii);
    if (valid == bytes.size()) {
      const quillform::Utf8Shape shape = quillform::measure_utf8_with(SimdLevel::portable, bytes);
      FUZZ_REQUIRE(measured.shape.characters == shape.characters && measured.shape.widest == shape.widest);
    }
  }
  if (valid == bytes.size()) check_widening(bytes);
}

void check_kernels(std::string_view raw) {
  const std::size_t first = quillform::first_change_with(SimdLevel::portable, raw.data(), raw.size());
  const std::string decoded = decoded_with(SimdLevel::portable, raw, first);
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    FUZZ_REQUIRE(quillform::first_change_with(level, raw.data(), raw.size()) == first);
    FUZZ_REQUIRE(decoded_with(level, raw, first) == decoded);
    // Any start before the first change gives the same bytes.
    FUZZ_REQUIRE(decoded_with(level, raw, first / 2) == decoded);
  }
  check_utf8_kernels(raw);
  check_utf8_kernels(decoded);
}

// Lends rooms of exactly the size asked for and settles a text by moving it
// to a buffer of exactly its length, so that the sanitizers see any byte
// read or written outside them; or refuses either.
class ExactLender final : public quillform::TextLender {
 public:
  ExactLender(bool refuse_lend, bool refuse_settle) : refuse_lend_(refuse_lend), refuse_settle_(refuse_settle) {}

  char* lend(std::size_t size) override {
    if (refuse_lend_) return nullptr;
    rooms_.emplace_back(new char[size]);
    return rooms_.back().get();
  }
  const char* settle_ascii(std::size_t used) override {
    if (refuse_settle_) return nullptr;
    std::unique_ptr<char[]> cut(new char[used]);
    std::memcpy(cut.get(), rooms_.back().get(), used);
    rooms_.back() = std::move(cut);
    return rooms_.back().get();
  }
  void give_back() override { rooms_.pop_back(); }

 private:
  bool refuse_lend_;
  bool refuse_settle_;
  std::vector<std::unique_ptr<char[]>> rooms_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fz::install_once();
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string expected = fz::reference_decode(raw);

  fz::run_with_one_refusal(raw, [&](fz::CountingMemory& memory) {
    const fz::EscapeWatch watch;
    quillform::TextStore store(&memory);
    const quillform::Text text = quillform::decode_component(raw, store);
    FUZZ_REQUIRE(watch.escaped() == 0);
    const fz::Unwatched checking;
    FUZZ_REQUIRE(fz::well_formed_utf8(text.bytes()));
    FUZZ_REQUIRE(text.bytes() == expected);
    // The ASCII mark is exact: it decides how the text becomes a str.
    bool ascii = true;
    for (const char byte : expected) ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    FUZZ_REQUIRE(text.is_ascii() == ascii);
    // A long text's shape is the one of its bytes.
    if (text.is_shaped()) {
      const quillform::Utf8Shape kept = text.shape();
      const quillform::Utf8Shape shape = quillform::measure_utf8_with(SimdLevel::portable, text.bytes());
      FUZZ_REQUIRE(!ascii && kept.characters == shape.characters && kept.widest == shape.widest);
    }
    if (text.is_view()) {
      FUZZ_REQUIRE(fz::lies_inside(text.bytes(), raw));
      FUZZ_REQUIRE(text.bytes().data() == raw.data());
    } else {
      // An owned text is made only when decoding changed something.
      FUZZ_REQUIRE(text.bytes() != raw);
    }
  });
  // Decoded as a key, read on up to the end of the input and no further:
  // the same text, and a view exactly when the component's is one.
  const bool ascii = all_ascii(expected);
  const bool changed = expected != raw;
  fz::run_with_one_refusal(raw, [&](fz::CountingMemory& memory) {
    quillform::TextStore store(&memory);
    quillform::RawPair pair;
    pair.key = raw;
    const quillform::Text key = quillform::decode_key(pair, store, raw.data() + raw.size());
    FUZZ_REQUIRE(key.bytes() == expected);
    FUZZ_REQUIRE(key.is_ascii() == ascii);
    FUZZ_REQUIRE(key.is_view() == !changed);
  });
  // Decoded into lent room: the same text, a lent one only when ASCII.
  const std::pair<bool, bool> refusals[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& [refuse_lend, refuse_settle] : refusals) {
    fz::CountingMemory memory;
    {
      ExactLender lender(refuse_lend, refuse_settle);
      quillform::TextStore store(&memory, &lender);
      const quillform::Text text = quillform::decode_component(raw, store);
      FUZZ_REQUIRE(text.bytes() == expected && text.is_ascii() == ascii && text.is_view() == !changed);
      FUZZ_REQUIRE(!text.is_lent() || (ascii && !refuse_lend && !refuse_settle));
      if (text.is_shaped()) {
        const quillform::Utf8Shape kept = text.shape();
        const quillform::Utf8Shape shape = quillform::measure_utf8_with(SimdLevel::portable, text.bytes());
        FUZZ_REQUIRE(kept.characters == shape.characters && kept.widest == shape.widest);
      }
    }
    FUZZ_REQUIRE(memory.outstanding_blocks() == 0);
  }
  check_kernels(raw);
  return 0;
}
