#!/usr/bin/env bash
# musl: the core's native tests and the fuzz-corpus replay built with zig's
# clang and libc++ for x86_64-linux-musl, run here with the kernels of every
# level this processor runs, and for aarch64-linux-musl, run under
# qemu-aarch64 (statically linked, so no arm64 root is needed). The module
# is compiled and linked for both in the same build, beside the tests, so
# the core is compiled once per target (against this machine's CPython
# headers: there is no musl interpreter here to load it): it needs only the
# C library and exports its init function alone. zig's clang has no
# libFuzzer, so the fuzz targets are the corpus replay; the probe for
# libFuzzer, which would have zig build a fuzzer runtime first, is skipped.
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib/kernel-levels.sh
. .ci/lib/zig.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zig_toolchain "$work" musl x86_64-linux-musl aarch64-linux-musl
jobs=$(nproc)

status=0
for target in x86_64-linux-musl aarch64-linux-musl; do
  case $target in
    x86_64-*) run=(); expected=$(expected_kernel_levels) ;;
    aarch64-*) run=(qemu-aarch64); expected=portable ;;
  esac
  echo "--- $target: native tests and corpus replay${run:+ under ${run[*]}}"
  cmake -S . -B "$work/$target" -G Ninja -DCMAKE_CXX_COMPILER="$work/bin/zig-c++-$target" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFORM_BUILD_NATIVE_TESTS=ON -DQUILLFORM_BUILD_FUZZERS=ON \
    -DQUILLFORM_HAS_LIBFUZZER=OFF -DQUILLFORM_BUILD_MODULE=ON -DPython_EXECUTABLE="$work/venv/bin/python" \
    ${run:+-DCMAKE_CROSSCOMPILING_EMULATOR="${run[*]}"} >"$work/$target.cmake.log" 2>&1 ||
    { cat "$work/$target.cmake.log"; exit 1; }
  ninja -C "$work/$target" -j "$jobs" >"$work/$target.log" 2>&1 || { cat "$work/$target.log"; echo "$target build FAILED"; exit 1; }
  for program in quillform_core_test quillform_nested_test; do
    if "${run[@]}" "$work/$target/$program" >"$work/$program.out" 2>&1; then
      tail -n 1 "$work/$program.out"
    else
      cat "$work/$program.out"
      echo "$target $program FAILED"
      status=1
    fi
  done
  grep '^kernel levels checked:' "$work/quillform_core_test.out" || true
  check_kernel_levels "$work/quillform_core_test.out" "$expected" || status=1
  for name in decode key_path pipeline; do
    "${run[@]}" "$work/$target/fuzz/${name}_fuzzer" "fuzz/corpus/$name" | sed 's/^.*\///' || status=1
  done

  echo "--- $target: the module compiled and linked"
  module=$(ls "$work/$target"/quillform*.so)
  needed=$(readelf -dW "$module" | awk '/NEEDED/ {print $NF}' | tr -d '[]' | xargs)
  exported=$(readelf -W --dyn-syms "$module" | awk '$7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT") {print $8}' | xargs)
  echo "needs: $needed; exports: $exported"
  if [ "$needed" != "libc.so" ] || [ "$exported" != "PyInit_quillform" ]; then
    echo "$target module: expected to need libc.so only and to export PyInit_quillform only"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "musl: ok"
exit "$status"
