#pragma once
// The kernels behind first_change and percent_decode, one set per level. The
// wide ones handle whole blocks and leave the last few bytes to the portable
// continuations, which start anywhere the decoding stands.

#include <cstddef>

#include "decode/percent_decode.hpp"

namespace quillform::percent_kernels {

// The portable kernels, from position `at` on, where decoding stands
// between two units (a plain byte or a whole escape).
std::size_t first_change_from(const char* data, std::size_t size, std::size_t at);
// Returns the end of what it wrote.
char* decode_from(const char* data, std::size_t size, std::size_t at, char* write);
// The same one byte at a time, without the sixteen-byte blocks (SSE2 on
// x86-64, NEON on aarch64) of the portable kernels: the tests compare the
// blocks with them.
std::size_t first_change_bytes_from(const char* data, std::size_t size, std::size_t at);
char* decode_bytes_from(const char* data, std::size_t size, std::size_t at, char* write);
// The portable kernels of the whole text, as the kernel table holds them.
std::size_t first_change_portable(const char* data, std::size_t size);
std::size_t decode_portable(const char* data, std::size_t size, std::size_t first, char* out);
// Decodes, then reads what it wrote for the largest byte.
DecodedBytes decode_largest_portable(const char* data, std::size_t size, std::size_t first, char* out);

#include "platform/compiler.hpp"

#if defined(QUILLFORM_X86_64)
// The shortest rest of a text that the sixteen-byte step of the AVX2
// kernel takes: a block and the two digits its last escape may read.
inline constexpr std::size_t kAvx2SixteenStep = 18;
std::size_t first_change_avx2(const char* data, std::size_t size);
std::size_t percent_decode_avx2(const char* data, std::size_t size, std::size_t first, char* out);
DecodedBytes percent_decode_largest_avx2(const char* data, std::size_t size, std::size_t first, char* out);
std::size_t first_change_avx512(const char* data, std::size_t size);
std::size_t percent_decode_avx512(const char* data, std::size_t size, std::size_t first, char* out);
DecodedBytes percent_decode_largest_avx512(const char* data, std::size_t size, std::size_t first, char* out);
#endif

}  // namespace quillform::percent_kernels
