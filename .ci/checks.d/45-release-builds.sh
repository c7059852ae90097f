#!/usr/bin/env bash
# The release configuration ([tool.cibuildwheel] in pyproject.toml) as far as
# this machine can check it: cibuildwheel (from PyPI) must list exactly the
# builds the releases are made of, CPython 3.11 to 3.15 on manylinux and
# musllinux for x86_64 and aarch64, on macOS for arm64 and x86_64, and on
# Windows for x86-64.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q --no-compile cibuildwheel
echo "cibuildwheel $("$work/venv/bin/python" -m pip show cibuildwheel | awk '/^Version:/ {print $2}')"

status=0
for platform in linux macos windows; do
  expected=$(for version in 311 312 313 314 315; do
    case $platform in
      linux) for libc in manylinux musllinux; do for arch in x86_64 aarch64; do
               echo "cp$version-${libc}_$arch"; done; done ;;
      macos) for arch in arm64 x86_64; do echo "cp$version-macosx_$arch"; done ;;
      windows) echo "cp$version-win_amd64" ;;
    esac
  done | sort)
  listed=$("$work/venv/bin/cibuildwheel" --print-build-identifiers --platform "$platform" | sort)
  echo "--- $platform: $(echo "$listed" | wc -l) builds"
  echo "$listed" | tr '\n' ' '
  echo
  if [ "$listed" != "$expected" ]; then
    echo "release builds for $platform differ from the expected ones:"
    diff <(echo "$expected") <(echo "$listed") || true
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "release builds: ok"
exit $status
