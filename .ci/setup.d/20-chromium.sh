#!/usr/bin/env bash
# Headless Chromium for the browser test (tests/test_browser.py), which fails
# in CI when no browser is found.
set -euo pipefail
if command -v chromium >/dev/null 2>&1; then
  echo "chromium: $(chromium --version 2>/dev/null || echo present)"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q chromium
chromium --version
