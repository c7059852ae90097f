#pragma once
// Keyed hashing of map keys. Every map draws its own key, so the placement of
// entries in a hash index cannot be predicted from outside: a hostile body
// cannot pick keys that collide and turn filling a map quadratic.

#include <cstdint>
#include <string_view>

namespace quillform {

struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

// A fresh key from the process's random source, which is seeded from the
// operating system's entropy the first time a key is drawn. Safe to call
// from any thread.
HashKey draw_hash_key();

// SipHash-1-3 of `bytes` under `key`.
std::uint64_t keyed_hash(const HashKey& key, std::string_view bytes);

}  // namespace quillform
