#!/usr/bin/env bash
# Windows: the parsing core cross-compiled for x86_64-windows with MinGW-w64
# (posix threads, linked statically), its native tests and the fuzz-corpus
# replay run under Wine, with the kernels of every level this processor
# runs. The module itself needs the headers and import library of a
# Windows CPython, which this machine has not: cibuildwheel builds and tests
# it on Windows only.
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib/kernel-levels.sh
work=$(mktemp -d)
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$work/wine" WINEDEBUG=-all
# This run's Wine server, which outlives the programs, ends before its
# prefix is removed.
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q cmake ninja
export PATH="$work/venv/bin:$PATH"

echo "--- x86_64-windows build with $(x86_64-w64-mingw32-g++-posix --version | head -n 1)"
cmake -S . -B "$work/out" -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS=-static \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DQUILLFORM_BUILD_NATIVE_TESTS=ON -DQUILLFORM_BUILD_FUZZERS=ON >/dev/null
ninja -C "$work/out" -j "$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "windows build FAILED"; exit 1; }

echo "--- native tests and corpus replay under $("$wine" --version)"
"$wine" "$work/out/quillform_core_test.exe" >"$work/core.out" 2>&1 || { cat "$work/core.out"; exit 1; }
tail -n 2 "$work/core.out"
check_kernel_levels "$work/core.out" "$(expected_kernel_levels)"
"$wine" "$work/out/quillform_nested_test.exe" >"$work/nested.out" 2>&1 || { cat "$work/nested.out"; exit 1; }
tail -n 1 "$work/nested.out"
for name in decode key_path pipeline; do
  "$wine" "$work/out/fuzz/${name}_fuzzer.exe" "fuzz/corpus/$name" | tr -d '\r' | sed 's/^.*\\//'
done
echo "windows: ok"
