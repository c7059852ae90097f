// Native tests of the Python-free core: what the Python tests cannot see,
// such as which texts stay views of the body and how many allocations a
// decode or a grouping costs. One file per concept; this one runs them all
// and names the kernel levels they checked.

#include <cstdio>

#include "core_test_groups.hpp"
#include "decode/cpu_features.hpp"
#include "native_check.hpp"

int main() {
  run_memory_tests();
  run_decoding_tests();
  run_grouping_tests();
  run_kernel_level_tests();
  run_widening_tests();
  run_block_kernel_tests();
  std::printf("kernel levels checked:");
  for (const quillform::SimdLevel level : quillform::runnable_simd_levels()) {
    std::printf(" %s", quillform::simd_level_name(level));
  }
  std::printf("\n");
  return native_check::report();
}
