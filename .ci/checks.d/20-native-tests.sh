#!/usr/bin/env bash
# The native tests of the parsing core, built without an interpreter: views
# and allocation counts of the decoder, the object map's contract, exact key
# paths, and million-level trees built and released on a small stack; the
# kernels of every level this processor runs, which must be the levels its
# flags show; and exceptions thrown in a new thread while malloc fails, with
# the C++ runtime linked as the module links it.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib/kernel-levels.sh
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S . -B "$build" -DQUILLFORM_BUILD_NATIVE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
"$build/quillform_core_test" | tee "$build/core.out"
check_kernel_levels "$build/core.out" "$(expected_kernel_levels)"
"$build/quillform_nested_test"
"$build/quillform_exception_runtime_test"
