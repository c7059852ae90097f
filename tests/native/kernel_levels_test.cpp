// Native tests of the decoding kernels of every level this processor runs
// against the portable ones: percent-decoding and the UTF-8 check.

#include "core_test_groups.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "decode/cpu_features.hpp"
#include "decode/kernel_table.hpp"
#include "decode/percent_decode.hpp"
#include "decode/percent_decode_kernels.hpp"
#include "decode/utf8_kernels.hpp"
#include "decode/utf8_widen.hpp"
#include "native_check.hpp"

namespace {

// The wide kernels of decoding against the portable ones, on every level
// this processor runs. The kernels work in blocks of 32 or 64 bytes, with
// escapes and characters that straddle two blocks and tails shorter than a
// block: texts are placed at every offset around those boundaries.
namespace kernel_levels {

using quillform::SimdLevel;

std::string decoded_with(SimdLevel level, std::string_view raw, std::size_t first) {
  // Exactly the input's length, so that a write past the end is caught
  // under the sanitizers.
  const std::unique_ptr<char[]> out(new char[raw.size()]);
  const std::size_t length = quillform::percent_decode_with(level, raw.data(), raw.size(), first, out.get());
  return std::string(out.get(), length);
}

// The largest byte of `bytes`, 0 for none.
unsigned largest_of(std::string_view bytes) {
  unsigned largest = 0;
  for (const char byte : bytes) largest = std::max<unsigned>(largest, static_cast<unsigned char>(byte));
  return largest;
}

// Whether the check of texts without a byte above C3 gives at `level` what
// the general check gives: the same well-formed prefix, and the count of
// characters of a well-formed text.
bool narrow_check_agrees(SimdLevel level, std::string_view bytes) {
  const quillform::Utf8Scan expected = quillform::scan_utf8_with(SimdLevel::portable, bytes);
  const quillform::Utf8MeasuredScan narrow = quillform::scan_measure_narrow_utf8_with(level, bytes);
  bool agree = narrow.scan.valid == expected.valid && narrow.scan.ascii == expected.ascii;
  if (expected.valid == bytes.size()) {
    const quillform::Utf8Shape shape = quillform::measure_utf8_with(SimdLevel::portable, bytes);
    agree = agree && narrow.shape.characters == shape.characters && narrow.shape.widest == shape.widest;
  }
  return agree;
}

// Whether every level decodes and validates `text` as the portable kernels
// do. The text is copied to a buffer of its exact length, so that a read
// past the end is caught under the sanitizers too.
bool levels_agree(std::string_view text) {
  const std::unique_ptr<char[]> copy(new char[text.size()]);
  std::copy(text.begin(), text.end(), copy.get());
  const std::string_view raw(copy.get(), text.size());
  const std::size_t first = quillform::first_change_with(SimdLevel::portable, raw.data(), raw.size());
  const std::string decoded = decoded_with(SimdLevel::portable, raw, first);
  // The portable level's sixteen-byte blocks against the same kernels one
  // byte at a time.
  bool agree = quillform::percent_kernels::first_change_bytes_from(raw.data(), raw.size(), 0) == first;
  {
    const std::unique_ptr<char[]> out(new char[raw.size()]);
    std::copy(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(first), out.get());
    const char* const end = quillform::percent_kernels::decode_bytes_from(raw.data(), raw.size(), first, out.get() + first);
    agree = agree && std::string_view(out.get(), static_cast<std::size_t>(end - out.get())) == decoded;
  }
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    agree = agree && quillform::first_change_with(level, raw.data(), raw.size()) == first;
    agree = agree && decoded_with(level, raw, first) == decoded;
    {
      const std::unique_ptr<char[]> out(new char[raw.size()]);
      const quillform::DecodedBytes written =
          quillform::percent_decode_largest_with(level, raw.data(), raw.size(), first, out.get());
      agree = agree && std::string_view(out.get(), written.size) == decoded && written.largest == largest_of(decoded);
    }
    const std::unique_ptr<char[]> decoded_copy(new char[decoded.size()]);
    std::copy(decoded.begin(), decoded.end(), decoded_copy.get());
    for (const std::string_view bytes : {raw, std::string_view(decoded_copy.get(), decoded.size())}) {
      if (largest_of(bytes) < 0xC4) agree = agree && narrow_check_agrees(level, bytes);
      const quillform::Utf8Scan expected = quillform::scan_utf8_with(SimdLevel::portable, bytes);
      const quillform::Utf8Scan scan = quillform::scan_utf8_with(level, bytes);
      agree = agree && quillform::valid_utf8_prefix_with(level, bytes) == expected.valid;
      agree = agree && scan.valid == expected.valid && scan.ascii == expected.ascii;
      // The scan that measures as it validates: the same answer, and the
      // shape of every well-formed text.
      const quillform::Utf8MeasuredScan measured = quillform::scan_measure_utf8_with(level, bytes);
      agree = agree && measured.scan.valid == expected.valid && measured.scan.ascii == expected.ascii;
      if (expected.valid == bytes.size()) {
        const quillform::Utf8Shape shape = quillform::measure_utf8_with(SimdLevel::portable, bytes);
        agree = agree && measured.shape.characters == shape.characters && measured.shape.widest == shape.widest;
      }
    }
  }
  return agree;
}

// Random texts of the pieces that decoding and validation tell apart.
void random_texts_decode_alike_at_every_level() {
  static const char* const pieces[] = {
      "%", "+", "a", "Z", "0", "9", "f", "F", "g", " ", "%4", "%41", "%e2%82%ac", "%CE%95", "%f0%9f%98%80",
      "%ZZ", "%%", "%2", "%C3", "%ED%A0%80", "%F4%90%80%80", "%C0%AF", "\xC3\xA9", "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC1\xBF", "\x80", "\xBF",
      "\xFF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98",
  };
  std::mt19937 random(20261218);
  bool all_agree = true;
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 80, 'x');
    const std::size_t count = random() % 60;
    for (std::size_t k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    all_agree = all_agree && levels_agree(text);
  }
  CHECK(all_agree);
}

// Every pair of bytes after a '%', so that each byte is classed as a digit
// or not, and valued, as the portable kernels do, in the high and the low
// place of an escape: one text per first byte, its pairs one after the
// other, shifted by up to two bytes against the blocks.
void every_byte_pair_after_a_percent_decodes_alike() {
  bool all_agree = true;
  for (int high = 0; high < 256; ++high) {
    std::string pairs;
    for (int low = 0; low < 256; ++low) {
      pairs += '%';
      pairs += static_cast<char>(high);
      pairs += static_cast<char>(low);
    }
    for (const std::size_t shift : {0, 1, 2}) all_agree = all_agree && levels_agree(std::string(shift, 'x') + pairs);
  }
  CHECK(all_agree);
}

// One change at every place of texts of every length up to 150 bytes (four
// blocks and more), on plain text and on text made of escapes: the ends of
// the block loop, of its sixteen-byte step and of the bytes left after it,
// with an escape whole, cut short or carried into the next block at each.
void a_change_at_every_place_decodes_alike() {
  static const char* const changes[] = {"%4F", "%4", "%", "+", "%C3%A9"};
  bool all_agree = true;
  for (const char* const background : {"q", "%41"}) {
    std::string filler;
    while (filler.size() < 150) filler += background;
    for (std::size_t size = 0; size <= 150; ++size) {
      for (const std::string_view change : changes) {
        for (std::size_t at = 0; at + change.size() <= size; ++at) {
          std::string text = filler.substr(0, size);
          text.replace(at, change.size(), change);
          all_agree = all_agree && levels_agree(text);
        }
      }
    }
  }
  CHECK(all_agree);
}

// Every three bytes from the classes that UTF-8 tells apart, at offsets
// around the first block boundaries, before nothing, one byte or a block.
void byte_sequences_validate_alike_across_block_boundaries() {
  static const unsigned char bytes[] = {0x00, 0x25, 0x2B, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                        0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                        0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
  bool all_agree = true;
  for (const std::size_t offset : {28, 29, 30, 31, 32, 60, 61, 62, 63, 64, 65, 95, 125, 126, 127, 128}) {
    for (const unsigned char a : bytes) {
      for (const unsigned char b : bytes) {
        for (const unsigned char c : bytes) {
          for (const std::size_t tail : {0, 1, 40}) {
            // Plain ASCII before, or a character that ends just before.
            std::string text(offset, 'x');
            if ((a ^ b ^ c) & 1) text.replace(offset - 3, 3, "\xE2\x82\xAC");
            text.push_back(static_cast<char>(a));
            text.push_back(static_cast<char>(b));
            text.push_back(static_cast<char>(c));
            text.append(tail, 'y');
            all_agree = all_agree && levels_agree(text);
          }
        }
      }
    }
  }
  CHECK(all_agree);
}

// Texts of characters up to U+00FF, with one fault each at every position
// around the first blocks and in a long text's tail: a byte that starts
// nothing, a continuation without its lead, a lead without its
// continuation, at the end too. The check of such texts must find each
// exactly as the general check does.
void narrow_faults_are_found_at_every_level() {
  static const char* const characters[] = {"a", "\xC3\xA9", "\xC2\xA0", "\xC3\xBF", "\xC2\x80", "\x00"};
  static const char* const faults[] = {"\xC0", "\xC1", "\x80", "\xBF", "\xC2", "\xC3", "\xC0\x80", "\xC3\xA9\xA9"};
  std::mt19937 random(1219);
  bool exact = true;
  for (const std::size_t size : {40, 70, 100, 1500}) {
    std::string text;
    while (text.size() < size) text += characters[random() % std::size(characters)];
    const std::size_t step = size > 200 ? 7 : 1;
    for (std::size_t at = 0; at <= text.size(); at += step) {
      // Inside a character the fault splits it, which is a fault too.
      for (const char* const fault : faults) {
        const std::string faulty = text.substr(0, at) + fault + text.substr(at);
        const std::unique_ptr<char[]> copy(new char[faulty.size()]);
        std::copy(faulty.begin(), faulty.end(), copy.get());
        for (const SimdLevel level : quillform::runnable_simd_levels()) {
          exact = exact && narrow_check_agrees(level, std::string_view(copy.get(), faulty.size()));
        }
      }
    }
    for (const SimdLevel level : quillform::runnable_simd_levels()) exact = exact && narrow_check_agrees(level, text);
  }
  CHECK(exact);
}

// The ASCII answer must be exact: one byte of 0x80 or above anywhere makes a
// text not ASCII, also far into a long text and in its last block.
void ascii_is_exact_at_every_level() {
  bool exact = true;
  for (const SimdLevel level : quillform::runnable_simd_levels()) {
    for (std::size_t size = 0; size <= 200; ++size) {
      const std::string plain(size, 'q');
      exact = exact && quillform::scan_utf8_with(level, plain).ascii;
      for (std::size_t at = 0; at < size; ++at) {
        std::string text = plain;
        text[at] = '\x80';
        const quillform::Utf8Scan scan = quillform::scan_utf8_with(level, text);
        exact = exact && !scan.ascii && scan.valid == at;
      }
    }
  }
  CHECK(exact);
}

// Long texts, which the default entry points hand to the best level.
void long_texts_decode_as_the_portable_kernels_do() {
  std::string prose;
  while (prose.size() < 100000) prose += "na%C3%AFve+caf%C3%A9+%CE%95%CE%BB%CE%BB%F0%9F%98%80+100%25+%zz+%";
  CHECK(levels_agree(prose));
  const std::string decoded = decoded_with(SimdLevel::portable, prose, 0);
  const std::unique_ptr<char[]> out(new char[prose.size()]);
  CHECK(std::string_view(out.get(), quillform::percent_decode(prose.data(), prose.size(), 0, out.get())) ==
        decoded);
  CHECK(quillform::first_change(prose.data(), prose.size()) == 2);
  CHECK(quillform::valid_utf8_prefix(decoded) == decoded.size());
  std::string broken = decoded;
  broken[broken.size() - 5] = '\xFF';
  CHECK(quillform::valid_utf8_prefix(broken) == broken.size() - 5);
}

// The default check, which the repair calls right after each fault, looks
// at a short head before the wide kernels: faults at every position near
// it, after characters of every length that straddle its end.
bool default_check_agrees(const std::string& text) {
  const std::unique_ptr<char[]> copy(new char[text.size()]);
  std::copy(text.begin(), text.end(), copy.get());
  const std::string_view bytes(copy.get(), text.size());
  return quillform::valid_utf8_prefix(bytes) == quillform::valid_utf8_prefix_with(SimdLevel::portable, bytes);
}

void faults_near_the_start_are_found_exactly() {
  static const char* const fillers[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  static const char* const faults[] = {"", "\xFF", "\xE2\x82x", "\xED\xA0\x80", "\xC0\x80", "\x80", "\xF0\x9F\x98"};
  bool exact = true;
  for (const char* const filler : fillers) {
    for (const char* const fault : faults) {
      for (std::size_t pad = 0; pad < 4; ++pad) {
        std::string text(pad, 'p');
        for (std::size_t count = 0; count <= 12; ++count) {
          exact = exact && default_check_agrees(text + fault + std::string(100, 'z'));
          text += filler;
          text += 'b';
        }
      }
    }
  }
  CHECK(exact);
}

// The table is filled when the library loads: its choice is the best
// level this processor runs, for every concept. A choice left portable
// would decode alike, only slower.
void the_table_chooses_the_best_level() {
  const quillform::KernelTable& table = quillform::kernel_table();
  const SimdLevel best = quillform::runnable_simd_levels().back();
  CHECK(table.chosen.percent.kernels.decode == table.percent.at(best).decode);
  CHECK(table.chosen.utf8_check.kernels.valid_prefix == table.utf8_check.at(best).valid_prefix);
  CHECK(table.chosen.widening.kernels.measure == table.widening.at(best).measure);
  CHECK((table.chosen.percent.pays_from == quillform::kNeverPays) == (best == SimdLevel::portable));
}

// The levels an x86-64 processor runs, from what CPUID and XCR0 report: an
// instruction set counts only when the system also saves its registers.
void levels_follow_the_processor_and_the_system() {
  using quillform::X86Features;
  constexpr std::uint32_t popcnt_osxsave_avx = (1u << 23) | (1u << 27) | (1u << 28);
  constexpr std::uint32_t avx2 = 1u << 5, avx512_f_bw = (1u << 16) | (1u << 30);
  constexpr std::uint32_t vbmi_vbmi2 = (1u << 1) | (1u << 6);
  constexpr std::uint64_t ymm_saved = 0x7, zmm_saved = 0xE7;
  const X86Features everything{popcnt_osxsave_avx, avx2 | avx512_f_bw, vbmi_vbmi2, zmm_saved, false};
  struct Case {
    X86Features features;
    bool avx2, avx512;
  };
  auto without_leaf1 = everything, ymm_unsaved = everything, zmm_unsaved = everything, no_vbmi2 = everything,
       no_avx2 = everything, no_osxsave = everything, zmm_on_first_use = everything;
  without_leaf1.leaf1_ecx &= ~(1u << 23);          // no POPCNT
  ymm_unsaved.xcr0 = 0x3;                          // the system saves SSE state only
  zmm_unsaved.xcr0 = ymm_saved;                    // nor the AVX-512 registers
  no_vbmi2.leaf7_ecx &= ~(1u << 6);
  no_avx2.leaf7_ebx &= ~avx2;
  no_osxsave.leaf1_ecx &= ~(1u << 27);             // XCR0 is not to be read
  zmm_on_first_use.xcr0 = ymm_saved;               // macOS: enabled on first use
  zmm_on_first_use.avx512_enabled_on_first_use = true;
  const Case cases[] = {
      {everything, true, true},        {without_leaf1, false, false}, {ymm_unsaved, false, false},
      {zmm_unsaved, true, false},      {no_vbmi2, true, false},       {no_avx2, false, false},
      {no_osxsave, false, false},      {zmm_on_first_use, true, true}, {X86Features{}, false, false},
  };
  bool right = true;
  for (const Case& c : cases) {
    right = right && quillform::x86_runs(SimdLevel::portable, c.features) &&
            quillform::x86_runs(SimdLevel::avx2, c.features) == c.avx2 &&
            quillform::x86_runs(SimdLevel::avx512, c.features) == c.avx512;
  }
  CHECK(right);
}

}  // namespace kernel_levels

}  // namespace

void run_kernel_level_tests() {
  kernel_levels::levels_follow_the_processor_and_the_system();
  kernel_levels::the_table_chooses_the_best_level();
  kernel_levels::random_texts_decode_alike_at_every_level();
  kernel_levels::every_byte_pair_after_a_percent_decodes_alike();
  kernel_levels::a_change_at_every_place_decodes_alike();
  kernel_levels::byte_sequences_validate_alike_across_block_boundaries();
  kernel_levels::ascii_is_exact_at_every_level();
  kernel_levels::narrow_faults_are_found_at_every_level();
  kernel_levels::long_texts_decode_as_the_portable_kernels_do();
  kernel_levels::faults_near_the_start_are_found_exactly();
}
