#!/usr/bin/env bash
# The test suite under AddressSanitizer + UndefinedBehaviorSanitizer, against
# a sanitized build of the extension, on one interpreter; it decodes with the
# widest kernel level only (the native tests of every level under the same
# sanitizers are 50-sanitized-native.sh, beside this one). The sanitizer
# runtimes are preloaded, since the interpreter itself is not built with
# them, and PYTHONMALLOC=malloc hands every Python object to the sanitizer's
# allocator, so a stray write into an object is caught too. Leak detection is
# off for the suite: the interpreter keeps memory to the end of the process
# by design; the leak tests of the suite watch the module's own, and the
# allocation-failure sweep runs once more under the leak checker.
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m venv "$work/venv"
. .ci/lib/sanitizers.sh
. .ci/lib/uv.sh
flags=$sanitizer_flags
uv=$(ci_uv)

echo "--- sanitized test suite (the widest kernel level only)"
"$uv" pip install -q --refresh-package quillform --python "$work/venv/bin/python" ".[test]" \
  -Ccmake.build-type=RelWithDebInfo \
  -Ccmake.define.CMAKE_CXX_FLAGS="$flags" \
  -Ccmake.define.CMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -Cbuild-dir="$work/build"
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
# The tests marked interpreter_independent are left out: the browser test
# starts Chromium, which cannot run with the sanitizer runtimes preloaded
# into it, and the type checkers read files, not the module's memory. So are
# those marked framework_adapter: the adapters' Python code hands the module
# bodies as the module's own tests do, and runs on every native build. The
# suite is spread over the cores (pytest-xdist's workers inherit the
# preloaded runtimes), but over six workers at most: a sanitized worker
# holds about 1 GiB, and the other background checks run beside this one.
workers=$(( $(nproc) < 6 ? $(nproc) : 6 ))
LD_PRELOAD="$preload" PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider -n "$workers" --hypothesis-profile=slow --durations=10 -m "not interpreter_independent and not framework_adapter" tests

# The allocation-failure sweep once more, with the leak checker on: any block
# left unreachable whose allocation passed through the module fails the
# check. (The interpreter's own few blocks left at exit do not.) Stacks are
# unwound in full and left unsymbolized, so that each frame names its library.
"$work/venv/bin/python" -c 'import sys; sys.path.insert(0, "tests")
import test_reliability_allocation_failure as sweep
print(sweep.sweep_script(sweep.BODIES, warm_up=0, windows=1, sweeps_per_window=2))' >"$work/sweep.py"
LD_PRELOAD="$preload" PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=1:symbolize=0:fast_unwind_on_malloc=0:malloc_context_size=16 \
  "$work/venv/bin/python" "$work/sweep.py" >"$work/sweep.out" 2>"$work/leaks.txt" || true
if ! grep -q "'report'" "$work/sweep.out"; then
  cat "$work/leaks.txt"
  echo "the leak-checked allocation-failure sweep did not finish"
  exit 1
fi
if grep -q 'quillform' "$work/leaks.txt"; then
  cat "$work/leaks.txt"
  echo "the allocation-failure sweep leaked memory allocated through the module"
  exit 1
fi
echo "sanitized test suite and leak-checked allocation-failure sweep: clean"
