#!/usr/bin/env bash
# CPython 3.14 and 3.15, which this machine's system does not carry: Debian's
# sid suite does. A minimal sid root is built once, in this run's temporary
# folder, with both interpreters (and their -dev and -venv packages) and g++;
# the machine's CA bundle and a pip.conf naming it let pip reach PyPI from
# inside. In it, on each of the two, the README's test command runs from a
# copy of the tracked files, and then the wheel check (build, auditwheel
# repair and show, nothing grafted, the suite against the repaired wheel).
# sid's compiler and C++ runtime are built against a newer C library than
# release wheels are, and the runtime linked into the module calls some of
# its newer functions (GCC 16 on glibc 2.43: __isoc23_strtoul, glibc 2.38),
# so the tag these wheels reach is printed, with what pins it, but not held
# to manylinux_2_28: that holds for the wheels of this machine's toolchain.
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
versions="3.14 3.15"
started=$SECONDS
work=$(mktemp -d)
sid="$work/sid"

# Unmounts what was mounted; the folder is removed only when nothing is
# mounted inside it any more, and never across a file system boundary.
cleanup() {
  for mounted in "$sid/dev/shm" "$sid/proc"; do
    if mountpoint -q "$mounted" 2>/dev/null; then umount "$mounted" || umount -l "$mounted" || true; fi
  done
  if grep -q " $sid/" /proc/mounts; then
    echo "still mounted under $sid; left in place"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

step() {
  echo "--- $1 ($((SECONDS - started)) s)"
}

# The Debian mirror that this machine's apt uses, or Debian's own.
mirror=$(
  { grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}'
    grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '{print $2}'
  } | grep -vE 'security|updates' | grep -m1 -E '/debian/?$' || true
)
mirror=${mirror:-http://deb.debian.org/debian}
step "debootstrap --variant=minbase sid from $mirror"
debootstrap --variant=minbase sid "$sid" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -20 "$work/debootstrap.log"; echo "debootstrap FAILED"; exit 1; }
mount -t proc proc "$sid/proc"
mkdir -p "$sid/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$sid/dev/shm"

in_root() {
  chroot "$sid" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    DEBIAN_FRONTEND=noninteractive "$@"
}

packages="g++ ca-certificates"
for version in $versions; do packages="$packages python$version python$version-dev python$version-venv"; done
step "apt-get install $packages"
# The snapshot's release file may be older than its validity period.
in_root apt-get -q -o Acquire::Check-Valid-Until=false update >"$work/apt.log" 2>&1 \
  && in_root apt-get install -y -q --no-install-recommends $packages >>"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log"; echo "installing the interpreters FAILED"; exit 1; }

# pip inside trusts what this machine trusts.
ca_bundle=$(python3 -c 'import ssl; print(ssl.get_default_verify_paths().openssl_cafile)')
[ -f "${SSL_CERT_FILE:-}" ] && ca_bundle=$SSL_CERT_FILE
cp "$ca_bundle" "$sid/etc/ssl/host-ca.crt"
printf '[global]\ncert = /etc/ssl/host-ca.crt\n' >"$sid/etc/pip.conf"

# The tracked files of this checkout, as they are in the working tree.
mkdir -p "$sid/src/quillform"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$sid/src/quillform"

# sid's toolchain is newer than the one release wheels are built with, so the
# test that holds the module to the oldest supported glibc does not apply to
# what it builds (see above); every other test runs.
newest_glibc_test=tests/test_reliability_memory_limit.py::test_no_symbol_version_newer_than_the_oldest_supported_system
echo "not run in sid: $newest_glibc_test (a toolchain newer than the release one)"

status=0
for version in $versions; do
  step "tests on CPython $version: $(in_root "python$version" -c 'import sys; print(sys.version.split()[0])')"
  # The README's test command, in a fresh environment.
  if ! in_root sh -c "cd /src/quillform && python$version -m venv /venv-$version && . /venv-$version/bin/activate \
      && python -m pip install -q '.[test]' && python -m pytest -q -p no:cacheprovider --deselect $newest_glibc_test"; then
    echo "=== tests FAILED on CPython $version"
    status=1
  fi
  step "wheel check on CPython $version"
  if ! in_root sh -c "cd /src/quillform && bash .ci/wheel-check.sh python$version /wheel-$version /tools-$version auto"; then
    status=1
  fi
done
step "done"
exit $status
