#!/usr/bin/env bash
# libc++ and libc++abi for the build that stands in for Apple's toolchain
# (clang comes with 30-clang.sh), and llvm-nm, which reads the symbols of
# the macOS modules that zig links.
set -euo pipefail
if [ -e /usr/lib/llvm-14/lib/libc++.a ] && [ -e /usr/lib/llvm-14/include/c++/v1/cxxabi.h ] &&
   command -v llvm-nm >/dev/null 2>&1; then
  echo "libc++, libc++abi and llvm-nm already installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends libc++-dev libc++abi-dev llvm
