#!/usr/bin/env bash
# The native tests of the core and the fuzz-corpus replay under
# AddressSanitizer + UndefinedBehaviorSanitizer, built with g++ (the compiler
# of the wheels, whose intrinsics headers differ from clang's): they run the
# decoding kernels of every level this processor offers against the portable
# ones, and print the levels they ran. The test suite under the same
# sanitizers is 50-sanitized-tests.sh, a background check of its own, so
# that the two builds and runs go side by side.
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m venv "$work/venv"
. .ci/lib/sanitizers.sh
flags=$sanitizer_flags

"$work/venv/bin/python" -m pip install -q --no-compile cmake ninja
started=$SECONDS
PATH="$work/venv/bin:$PATH" cmake -S . -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=g++ -DQUILLFORM_BUILD_NATIVE_TESTS=ON -DQUILLFORM_BUILD_FUZZERS=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
PATH="$work/venv/bin:$PATH" ninja -C "$work/native" -j "$(nproc)" >"$work/native.log" || { cat "$work/native.log"; exit 1; }
echo "--- sanitized native tests and corpus replay (g++ $(g++ -dumpversion))"
# Runs one native program; its last lines when it passes, all of it when not.
native() {
  local name=$1
  shift
  if ASAN_OPTIONS=abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@" >"$work/$name.out" 2>&1; then
    tail -n 2 "$work/$name.out"
  else
    cat "$work/$name.out"
    echo "$name FAILED under the sanitizers"
    exit 1
  fi
}
native core "$work/native/quillform_core_test"
native nested "$work/native/quillform_nested_test"
native replay "$work/venv/bin/ctest" --test-dir "$work/native" --output-on-failure
echo "--- sanitized native tests: $((SECONDS - started)) s"
echo "sanitized native tests and corpus replay: clean"
