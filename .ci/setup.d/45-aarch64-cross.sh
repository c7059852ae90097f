#!/usr/bin/env bash
# The aarch64 cross compiler and qemu's user-mode emulator, for the aarch64
# build check.
set -euo pipefail
if command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 && command -v qemu-aarch64 >/dev/null 2>&1; then
  echo "aarch64 cross compiler and qemu-aarch64 already installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends g++-aarch64-linux-gnu qemu-user
