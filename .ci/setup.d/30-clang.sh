#!/usr/bin/env bash
# clang, its libFuzzer and sanitizer runtimes, for the fuzzing check.
set -euo pipefail
if command -v clang++ >/dev/null 2>&1 && \
   ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "clang and libFuzzer already installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends clang libclang-rt-dev
