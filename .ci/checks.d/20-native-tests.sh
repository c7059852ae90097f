#!/usr/bin/env bash
# The native tests of the parsing core, built without an interpreter: views
# and allocation counts of the decoder, the object map's contract, exact key
# paths, and million-level trees built and released on a small stack.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S . -B "$build" -DQUILLFORM_BUILD_NATIVE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target quillform_core_test quillform_nested_test -j 4 >/dev/null
"$build/quillform_core_test"
"$build/quillform_nested_test"
