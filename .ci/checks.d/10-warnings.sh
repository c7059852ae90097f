#!/usr/bin/env bash
# The project's own targets build without a warning under -Wall -Wextra, in
# the two configurations that matter, each with -Werror:
# - Release, exactly as `pip install .` builds the module (scikit-build-core
#   chooses the build type and flags; only -Werror is added), at whose -O3
#   inlining some warnings appear only;
# - Debug, the module with the native tests.
# Under CI's compiler cache, -Werror is left out of the cache's key, so the
# Release build takes the objects that the README's install of the same
# sources with the same flags compiled. A cached object replays its
# compiler's warnings without failing, so both builds' output is searched
# for warnings as well.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CCACHE_IGNOREOPTIONS=-Werror
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
venv="$build/venv"
python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --no-compile cmake ninja
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
started=$SECONDS

if ! CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$venv/bin/python" -m pip wheel -v --no-deps . -w "$build/wheel" \
    -Cbuild-dir="$build/release" -Ccmake.define.CMAKE_CXX_FLAGS=-Werror >"$build/release.log" 2>&1; then
  cat "$build/release.log"
  echo "the Release build as pip builds it failed"
  exit 1
fi
# -Werror covers the compiler; anything else that warns (the linker) fails too.
if grep -n 'warning:' "$build/release.log"; then
  echo "the Release build as pip builds it warned"
  exit 1
fi
echo "warning-free $(grep -o 'CMAKE_BUILD_TYPE:STRING=.*' "$build/release/CMakeCache.txt" | cut -d= -f2) build" \
  "as pip builds it: ok ($((SECONDS - started)) s)"

started=$SECONDS
PATH="$venv/bin:$PATH" cmake -S . -B "$build/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLFORM_BUILD_MODULE=ON \
  -DQUILLFORM_BUILD_NATIVE_TESTS=ON -DPython_EXECUTABLE="$venv/bin/python" -DCMAKE_CXX_FLAGS=-Werror >/dev/null
PATH="$venv/bin:$PATH" ninja -C "$build/debug" -j "$jobs" >"$build/debug.log" || { cat "$build/debug.log"; exit 1; }
if grep -n 'warning:' "$build/debug.log"; then
  echo "the Debug build warned"
  exit 1
fi
echo "warning-free Debug build: ok ($((SECONDS - started)) s)"
