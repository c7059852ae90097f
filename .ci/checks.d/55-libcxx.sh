#!/usr/bin/env bash
# The whole suite against a build made with clang and libc++, the nearest
# runnable stand-in for Apple's toolchain: exceptions, thread-local storage
# and the memory-limit tests with libc++abi instead of libstdc++. On glibc
# the module carries its own copy of libc++ and libc++abi, as it does of
# libstdc++ with GCC (CMakeLists.txt), and must need no shared C++ runtime.
# Tests whose outcome does not depend on the build (type checkers, a real
# browser) are left to the main runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m venv "$work/venv"
. .ci/lib/uv.sh
uv=$(ci_uv)
echo "--- module built with $(clang++ --version | head -n 1) and libc++"
CXX=clang++ CXXFLAGS=-stdlib=libc++ LDFLAGS=-stdlib=libc++ CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) \
  "$uv" pip install -q --refresh-package quillform --python "$work/venv/bin/python" ".[test]" pytest-xdist -Cbuild-dir="$work/build" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
module=$("$work/venv/bin/python" -c 'import quillform; print(quillform.__file__)')
if readelf -dW "$module" | grep -E 'NEEDED.*lib(c\+\+|c\+\+abi|unwind|stdc\+\+)\.so'; then
  echo "the libc++ module links a shared C++ runtime"
  exit 1
fi
selection=()
grep -q 'interpreter_independent' pyproject.toml && selection=(-m "not interpreter_independent")
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider -n "$(nproc)" "${selection[@]}" tests
