#pragma once
// The groups of the core's native tests, one concept each, run in turn by
// core_test.cpp into the counts of native_check.hpp.

void run_memory_tests();
void run_decoding_tests();
void run_grouping_tests();
void run_kernel_level_tests();
void run_widening_tests();
void run_block_kernel_tests();
