#!/usr/bin/env bash
# macOS: the module compiled and linked for arm64 and x86-64 macOS with
# zig's clang and its macOS headers and libraries (against this machine's
# CPython headers). Nothing here can run it: the suite runs against the
# clang and libc++ build of 55-libcxx.sh instead, and the wheels are
# built and tested by cibuildwheel on macOS.
#
# On macOS the module links the system's C++ runtime, libc++, as a shared
# library. zig would link its own copy into the module instead, built from
# source for each target first (some 160 CPU seconds a target), and export
# that copy's operator new and delete. So the link leaves the C++ runtime
# out (zig.sh's macOS compilers link with -nostdlib++, CMake's own checks
# too): its symbols, like the interpreter's, stay undefined and
# are looked up when the module loads (-undefined dynamic_lookup, which
# CMakeLists.txt passes on Apple). The C library is linked as on macOS.
# Since that lookup would hide a function of the module's own that was
# declared and never defined, no undefined symbol may name the module's
# namespace. zig's linker takes no export list, so the exports are checked
# here (the linker's own ___dso_handle aside); Apple's linker takes the
# list (src/lib/exports.list).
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
  exported=$(llvm-nm -g --defined-only "$module" | awk '{print $3}' | grep -Ev '^___dso_handle$|^__mh_.*_header$' | xargs)
  undefined=$(llvm-nm -u "$module" | awk '{print $NF}')
  own=$(echo "$undefined" | grep quillform | xargs || true)
  echo "exports: $exported; undefined: $(echo "$undefined" | grep -c '^_Py') of the interpreter," \
    "$(echo "$undefined" | grep -Ec '^(__Z|___cxa|___gxx|__Unwind)') of the C++ runtime, $(echo "$undefined" | grep -c .) in all"
  if [ "$exported" != "_PyInit_quillform" ]; then
    echo "$target module: expected to export _PyInit_quillform only"
    status=1
  fi
  if [ -n "$own" ]; then
    echo "$target module: declared but never defined: $own"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "macos: ok"
exit "$status"
