#!/usr/bin/env bash
# The project's own targets build without a warning under -Wall -Wextra.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
venv="$build/venv"
python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q cmake ninja
PATH="$venv/bin:$PATH" cmake -S . -B "$build/out" -G Ninja -DQUILLFORM_BUILD_MODULE=ON \
  -DPython_EXECUTABLE="$venv/bin/python" -DCMAKE_CXX_FLAGS=-Werror >/dev/null
PATH="$venv/bin:$PATH" ninja -C "$build/out"
echo "warning-free build: ok"
