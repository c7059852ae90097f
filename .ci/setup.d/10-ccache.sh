#!/usr/bin/env bash
# ccache: one compiler cache serves a CI run (.ci/run), so that the same
# sources built twice with the same flags are compiled once.
set -euo pipefail
if command -v ccache >/dev/null 2>&1; then
  echo "ccache already installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends ccache
