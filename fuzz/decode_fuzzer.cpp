// Fuzzes the component decoder: the text is well-formed UTF-8, equals the
// reference decoding, is a view of the input exactly when decoding changed
// nothing, and every allocation goes through the memory resource and is
// handed back, also when one of them is refused.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "decode/decode_component.hpp"
#include "fuzz_support.hpp"
#include "reference_model.hpp"

namespace fz = quillform::fuzz;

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
    if (text.is_view()) {
      FUZZ_REQUIRE(fz::lies_inside(text.bytes(), raw));
      FUZZ_REQUIRE(text.bytes().data() == raw.data());
    } else {
      // An owned text is made only when decoding changed something.
      FUZZ_REQUIRE(text.bytes() != raw);
    }
  });
  return 0;
}
