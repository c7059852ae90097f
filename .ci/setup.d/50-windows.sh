#!/usr/bin/env bash
# The Windows check's tools: Debian's MinGW-w64 cross compiler (with posix
# threads, for std::thread in the native tests) and Wine, which runs the
# programs it builds.
set -euo pipefail
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 &&
   { command -v wine64 || command -v wine || [ -x /usr/lib/wine/wine64 ]; } >/dev/null 2>&1; then
  echo "MinGW-w64 and Wine already installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends g++-mingw-w64-x86-64-posix wine64
x86_64-w64-mingw32-g++-posix --version | head -n 1
