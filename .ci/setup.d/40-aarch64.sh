#!/usr/bin/env bash
# The aarch64 check's tools: Debian's cross compiler, qemu's user-mode
# emulators (the static one also runs programs inside an arm64 root, with the
# kernel's binfmt_misc handing it every arm64 program started there), and
# debootstrap, which makes that root from Debian's arm64 packages (and the
# Debian sid root of the newer-interpreter check).
set -euo pipefail
if command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 && command -v qemu-aarch64 >/dev/null 2>&1 &&
   command -v qemu-aarch64-static >/dev/null 2>&1 && command -v debootstrap >/dev/null 2>&1 &&
   command -v update-binfmts >/dev/null 2>&1; then
  echo "aarch64 cross compiler, qemu and debootstrap already installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends \
  g++-aarch64-linux-gnu qemu-user qemu-user-static debootstrap binfmt-support
aarch64-linux-gnu-g++ --version | head -n 1
qemu-aarch64 --version | head -n 1
