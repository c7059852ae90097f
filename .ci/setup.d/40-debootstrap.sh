#!/usr/bin/env bash
# debootstrap, which builds the Debian sid root of the newer-interpreter check.
set -euo pipefail
if command -v debootstrap >/dev/null 2>&1; then
  echo "debootstrap already installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends debootstrap
