#pragma once
// Every construct that compilers spell differently, in one place: which
// processor the code is compiled for, the attributes that compile one
// function for a wider instruction set, forced and refused inlining, bit
// scans and counts, overflow-checked arithmetic, byte swaps, and the
// processor's feature registers. GCC and clang share one spelling, MSVC has
// another; the rest of the source uses only the names below.

#include <cstdint>
#include <type_traits>

#if defined(_MSC_VER) && !defined(__clang__)
#define QUILLFORM_MSVC 1
#include <intrin.h>
#endif

// The processor the code is compiled for. SSE2 is part of x86-64, and NEON
// (Advanced SIMD) of aarch64.
#if defined(__x86_64__) || defined(_M_X64)
#define QUILLFORM_X86_64 1
#endif
#if defined(__aarch64__)
#define QUILLFORM_AARCH64 1
#endif

#if defined(QUILLFORM_X86_64) && !defined(QUILLFORM_MSVC)
#include <cpuid.h>
#endif

// Compiles one function for AVX2 or AVX-512 while the rest of the module
// stays on the baseline. MSVC needs no attribute: it accepts every
// instruction set's intrinsics in any function.
#if defined(QUILLFORM_MSVC)
#define QUILLFORM_AVX2
#define QUILLFORM_AVX512
#else
#define QUILLFORM_AVX2 __attribute__((target("avx2,popcnt")))
#define QUILLFORM_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))
#endif

// Inlining forced (the function is also `inline`) or refused; a function
// marked cold is laid out away from the hot path; a pointer result that is
// never null; a loop unrolled twice.
#if defined(QUILLFORM_MSVC)
#define QUILLFORM_ALWAYS_INLINE __forceinline
#define QUILLFORM_NOINLINE __declspec(noinline)
#define QUILLFORM_COLD
#define QUILLFORM_RETURNS_NONNULL
#define QUILLFORM_UNROLL_TWICE
#else
#define QUILLFORM_ALWAYS_INLINE [[gnu::always_inline]] inline
#define QUILLFORM_NOINLINE [[gnu::noinline]]
#define QUILLFORM_COLD [[gnu::cold]]
#define QUILLFORM_RETURNS_NONNULL [[gnu::returns_nonnull]]
#define QUILLFORM_UNROLL_TWICE _Pragma("GCC unroll 2")
#endif

// Thread-local storage reached straight from the thread pointer, without a
// call into the C library (the static model, for code that is loaded with
// the program or placed with each thread). ELF targets only.
#if !defined(QUILLFORM_MSVC)
#define QUILLFORM_INITIAL_EXEC_TLS __attribute__((tls_model("initial-exec")))
#endif

namespace quillform::bits {

// The index of the lowest set bit of a 32- or 64-bit word, which must
// not be 0.
template <class Word>
QUILLFORM_ALWAYS_INLINE unsigned trailing_zeros(Word value) {
  static_assert(std::is_unsigned_v<Word> && (sizeof(Word) == 4 || sizeof(Word) == 8));
  unsigned long index;
  if constexpr (sizeof(Word) == 4) {
#if defined(QUILLFORM_MSVC)
    _BitScanForward(&index, static_cast<unsigned long>(value));
#else
    index = static_cast<unsigned long>(__builtin_ctz(value));
#endif
  } else {
#if defined(QUILLFORM_MSVC)
    _BitScanForward64(&index, value);
#else
    index = static_cast<unsigned long>(__builtin_ctzll(value));
#endif
  }
  return static_cast<unsigned>(index);
}

// The number of set bits of a 32- or 64-bit word. Inside a function
// compiled for POPCNT this is one instruction; MSVC's intrinsic is that
// instruction, which only the AVX2 and AVX-512 kernels may call.
template <class Word>
QUILLFORM_ALWAYS_INLINE unsigned set_bits(Word value) {
  static_assert(std::is_unsigned_v<Word> && (sizeof(Word) == 4 || sizeof(Word) == 8));
  if constexpr (sizeof(Word) == 4) {
#if defined(QUILLFORM_MSVC)
    return __popcnt(value);
#else
    return static_cast<unsigned>(__builtin_popcount(value));
#endif
  } else {
#if defined(QUILLFORM_MSVC)
    return static_cast<unsigned>(__popcnt64(value));
#else
    return static_cast<unsigned>(__builtin_popcountll(value));
#endif
  }
}

// `a + b` and `a * b` into `result`; true when the exact value does not fit.
QUILLFORM_ALWAYS_INLINE bool add_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& result) {
#if defined(QUILLFORM_MSVC)
  result = a + b;
  return result < a;
#else
  return __builtin_add_overflow(a, b, &result);
#endif
}

QUILLFORM_ALWAYS_INLINE bool multiply_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& result) {
#if defined(QUILLFORM_MSVC)
  std::uint64_t high;
  result = _umul128(a, b, &high);
  return high != 0;
#else
  return __builtin_mul_overflow(a, b, &result);
#endif
}

// A 32- or 64-bit word with its bytes in the opposite order.
template <class Word>
QUILLFORM_ALWAYS_INLINE Word byte_swapped(Word value) {
  static_assert(std::is_unsigned_v<Word> && (sizeof(Word) == 4 || sizeof(Word) == 8));
  if constexpr (sizeof(Word) == 4) {
#if defined(QUILLFORM_MSVC)
    return static_cast<Word>(_byteswap_ulong(value));
#else
    return static_cast<Word>(__builtin_bswap32(value));
#endif
  } else {
#if defined(QUILLFORM_MSVC)
    return static_cast<Word>(_byteswap_uint64(value));
#else
    return static_cast<Word>(__builtin_bswap64(value));
#endif
  }
}

}  // namespace quillform::bits

#if defined(QUILLFORM_X86_64)
namespace quillform::x86 {

struct CpuidRegisters {
  std::uint32_t eax, ebx, ecx, edx;
};

// The processor's answer to CPUID for `leaf` and `subleaf`.
inline CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
#if defined(QUILLFORM_MSVC)
  int registers[4];
  __cpuidex(registers, static_cast<int>(leaf), static_cast<int>(subleaf));
  return {static_cast<std::uint32_t>(registers[0]), static_cast<std::uint32_t>(registers[1]),
          static_cast<std::uint32_t>(registers[2]), static_cast<std::uint32_t>(registers[3])};
#else
  CpuidRegisters r{};
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
#endif
}

// XCR0, the register states that the operating system saves and restores
// with each thread. Only to be read when CPUID reports OSXSAVE.
inline std::uint64_t enabled_register_states() {
#if defined(QUILLFORM_MSVC)
  return _xgetbv(0);
#else
  std::uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<std::uint64_t>(high) << 32) | low;
#endif
}

}  // namespace quillform::x86
#endif  // defined(QUILLFORM_X86_64)
