#!/usr/bin/env bash
# The native tests of the parsing core, built without an interpreter.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S . -B "$build" -DQUILLFORM_BUILD_NATIVE_TESTS=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target quillform_core_test -j 4 >/dev/null
"$build/quillform_core_test"
