#!/usr/bin/env bash
# macOS: the module compiled and linked for arm64 and x86-64 macOS with
# zig's clang and its macOS headers and libraries (against this machine's
# CPython headers; the interpreter's functions stay undefined, looked up
# when the module loads). Nothing here can run it: the suite runs against
# the clang and libc++ build of 55-libcxx.sh instead, and the wheels are
# built and tested by cibuildwheel on macOS.
#
# zig's linker takes no export list; zig also links its own libc++ into
# the module, whose replaceable operator new and delete are exported
# beside the init function. Apple's linker takes the list
# (src/lib/exports.list) and the module links the system's libc++ there.
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib/zig.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zig_toolchain "$work" macos aarch64-macos x86_64-macos

status=0
for target in aarch64-macos x86_64-macos; do
  cmake -S . -B "$work/$target" -G Ninja -DCMAKE_SYSTEM_NAME=Darwin -DCMAKE_CXX_COMPILER="$work/bin/zig-c++-$target" \
    -DCMAKE_AR="$work/bin/zig-ar" -DCMAKE_RANLIB="$work/bin/zig-ranlib" -DCMAKE_BUILD_TYPE=Release \
    -DQUILLFORM_BUILD_MODULE=ON -DPython_EXECUTABLE="$work/venv/bin/python" >"$work/$target.cmake.log" 2>&1 ||
    { cat "$work/$target.cmake.log"; exit 1; }
  ninja -C "$work/$target" -j "$(nproc)" >"$work/$target.log" 2>&1 ||
    { cat "$work/$target.log"; echo "$target module FAILED"; exit 1; }
  module="$work/$target/quillform.so"
  echo "--- $target: $(file -b "$module" | cut -d, -f1)"
  exported=$(llvm-nm -g --defined-only "$module" | awk '{print $3}' |
             grep -Ev '^__Z(nw|na|dl|da)|^___dso_handle$|^__mh_.*_header$' | xargs)
  echo "exports: $exported"
  if [ "$exported" != "_PyInit_quillform" ]; then
    echo "$target module: expected to export _PyInit_quillform only"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "macos: ok"
exit "$status"
