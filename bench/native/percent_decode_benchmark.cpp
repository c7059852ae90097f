// Percent-decoding by escape density: the same amount of decoded text with
// no escapes, a few, or nothing else, decoded by the kernels of every level
// this processor runs, and the whole decoding of one component (the UTF-8
// check and the measuring included) with the kernels the table chose.
// Throughput is in bytes of encoded input; a text dense in escapes holds
// about three of them per decoded byte.
//
//   build/bench/quillform_core_benchmark --benchmark_filter=Percent

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "decode/cpu_features.hpp"
#include "decode/decode_component.hpp"
#include "decode/percent_decode.hpp"
#include "decode/text_store.hpp"
#include "memory/call_memory.hpp"
#include "memory/memory_resource.hpp"

namespace {

using quillform::SimdLevel;

constexpr std::size_t kDecodedSize = 64 * 1024;

// `density` percent of the decoded bytes come from escapes (of JSON's
// punctuation, or of the bytes of two- and three-byte characters), a few of
// the rest from '+'; the others are plain letters and digits. The choice is
// a fixed pseudo-random sequence, so that a kernel cannot learn the pattern.
std::string encoded_text(int density, bool non_ascii) {
  static const char kPunctuation[] = "{}[]\":,/";
  // The UTF-8 of é, Ж and 日, whole characters so that the text stays
  // well-formed.
  static const char* const kCharacters[] = {"\xC3\xA9", "\xD0\x96", "\xE6\x97\xA5"};
  static const char kHex[] = "0123456789ABCDEF";
  std::uint32_t state = 0x9E3779B9u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const auto escape = [](std::string& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  };
  std::string text;
  std::size_t decoded = 0;
  while (decoded < kDecodedSize) {
    const std::uint32_t roll = next() % 100;
    if (roll < static_cast<std::uint32_t>(density)) {
      if (non_ascii) {
        const std::string character = kCharacters[next() % 3];
        for (const char byte : character) escape(text, static_cast<unsigned char>(byte));
        decoded += character.size();
      } else {
        escape(text, static_cast<unsigned char>(kPunctuation[next() % (sizeof kPunctuation - 1)]));
        decoded += 1;
      }
    } else if (roll % 8 == 0) {
      text += '+';
      decoded += 1;
    } else {
      text += static_cast<char>('a' + next() % 26);
      decoded += 1;
    }
  }
  return text;
}

const std::string& text_for(int density, bool non_ascii) {
  static std::string texts[2][101];
  std::string& text = texts[non_ascii][density];
  if (text.empty()) text = encoded_text(density, non_ascii);
  return text;
}

void set_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Arguments: density in percent, non-ASCII escapes (0 or 1), level.
void BM_PercentDecode(benchmark::State& state) {
  const auto level = static_cast<SimdLevel>(state.range(2));
  bool runs = false;
  for (const SimdLevel runnable : quillform::runnable_simd_levels()) runs = runs || runnable == level;
  if (!runs) {
    state.SkipWithError("this processor does not run the level");
    return;
  }
  const std::string& text = text_for(static_cast<int>(state.range(0)), state.range(1) != 0);
  const std::unique_ptr<char[]> out(new char[text.size()]);
  const std::size_t first = quillform::first_change_with(level, text.data(), text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillform::percent_decode_with(level, text.data(), text.size(), first, out.get()));
    benchmark::ClobberMemory();
  }
  set_bytes(state, text);
  state.SetLabel(quillform::simd_level_name(level));
}

// Arguments: density in percent, non-ASCII escapes (0 or 1).
void BM_PercentDecodeComponent(benchmark::State& state) {
  const std::string& text = text_for(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    quillform::CallMemory memory(quillform::new_delete_resource());
    quillform::TextStore store(&memory);
    benchmark::DoNotOptimize(quillform::decode_component(text, store).bytes().data());
  }
  set_bytes(state, text);
}

void densities(benchmark::internal::Benchmark* benchmark, bool with_levels) {
  for (const int non_ascii : {0, 1}) {
    for (const int density : {0, 5, 20, 50, 80, 100}) {
      if (!with_levels) {
        benchmark->Args({density, non_ascii});
        continue;
      }
      for (int level = 0; level < static_cast<int>(quillform::kSimdLevelCount); ++level) {
        benchmark->Args({density, non_ascii, level});
      }
    }
  }
}

BENCHMARK(BM_PercentDecode)->ArgNames({"density", "non_ascii", "level"})->Apply([](auto* b) { densities(b, true); });
BENCHMARK(BM_PercentDecodeComponent)->ArgNames({"density", "non_ascii"})->Apply([](auto* b) {
  densities(b, false);
});

}  // namespace
