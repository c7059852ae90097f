#include "grouped/keyed_hash.hpp"

#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "platform/compiler.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif
#elif defined(_WIN32)
// windows.h first: bcrypt.h uses its types.
#include <windows.h>
#include <bcrypt.h>
#else
#include <random>
#endif

namespace quillform {
namespace {

constexpr std::uint64_t rotl(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t load_le64(const unsigned char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = bits::byte_swapped(value);
  return value;
}

std::uint64_t load_le32(const unsigned char* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = bits::byte_swapped(value);
  return value;
}

// 128 bits from the operating system. On Unix, getentropy is the direct
// route, and /dev/urandom serves where it fails (a kernel without the system
// call behind it); on Windows, the system's preferred generator.
// std::random_device is used only elsewhere: with the C++ runtime linked into
// the module it would bring along the runtime's own entropy code, which needs
// a newer C library (arc4random, glibc 2.36).
HashKey operating_system_entropy() {
  HashKey seed{0, 0};
#if defined(__unix__) || defined(__APPLE__)
  if (getentropy(&seed, sizeof seed) == 0) return seed;
  const int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (device >= 0) {
    const bool read_all = read(device, &seed, sizeof seed) == static_cast<ssize_t>(sizeof seed);
    close(device);
    if (read_all) return seed;
  }
  throw std::runtime_error("no entropy from the operating system for the map keys");
#elif defined(_WIN32)
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed), static_cast<ULONG>(sizeof seed), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0) {
    return seed;
  }
  throw std::runtime_error("no entropy from the operating system for the map keys");
#else
  std::random_device device;
  seed.k0 = (static_cast<std::uint64_t>(device()) << 32) | device();
  seed.k1 = (static_cast<std::uint64_t>(device()) << 32) | device();
  return seed;
#endif
}

// The process's source of map keys: a secret drawn from the operating system
// once, and a counter. Each key is the keyed hash of the next counter values,
// so keys are unpredictable without the secret. Nothing here is per thread:
// in a library loaded at run time, a thread's first touch of thread-local
// storage makes the C library allocate it, and a failed allocation there
// ends the process instead of reaching the caller.
const HashKey& process_secret() {
  static const HashKey secret = operating_system_entropy();
  return secret;
}

std::atomic<std::uint64_t> key_counter{0};

std::uint64_t keyed_counter(const HashKey& secret, std::uint64_t value) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return keyed_hash(secret, std::string_view(reinterpret_cast<const char*>(bytes), 8));
}

}  // namespace

HashKey draw_hash_key() {
  const HashKey& secret = process_secret();
  const std::uint64_t first = key_counter.fetch_add(2, std::memory_order_relaxed);
  return {keyed_counter(secret, first), keyed_counter(secret, first + 1)};
}

std::uint64_t keyed_hash(const HashKey& key, std::string_view bytes) {
  SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
             key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const std::size_t whole = size & ~static_cast<std::size_t>(7);
  for (std::size_t at = 0; at < whole; at += 8) {
    const std::uint64_t word = load_le64(data + at);
    s.v3 ^= word;
    s.round();
    s.v0 ^= word;
  }
  // The last 0 to 7 bytes, little-endian, under the length byte. Keys are
  // mostly short, so they are gathered with at most two loads rather than
  // byte by byte: from a word that ends at the last byte when the key has
  // one, else from two overlapping 4-byte halves.
  const std::size_t rest = size - whole;
  std::uint64_t tail = 0;
  if (rest != 0) {
    if (size >= 8) {
      tail = load_le64(data + size - 8) >> (8 * (8 - rest));
    } else if (rest >= 4) {
      const std::uint64_t low = load_le32(data);
      const std::uint64_t high = load_le32(data + rest - 4);
      tail = low | (high << (8 * (rest - 4)));
    } else {
      for (std::size_t i = 0; i < rest; ++i) tail |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    }
  }
  std::uint64_t last = (static_cast<std::uint64_t>(size) << 56) | tail;
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quillform
