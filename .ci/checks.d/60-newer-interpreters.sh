#!/usr/bin/env bash
# CPython 3.14 and 3.15, which this machine's system does not carry: Debian's
# sid suite does. A minimal sid root with both interpreters (and their -dev
# and -venv packages), g++ and ccache is kept between runs
# (.ci/lib/debian-root.sh); the machine's CA bundle and a pip.conf naming it
# let pip reach the package index from inside. In it, on each of the two, the
# README's test command runs from a copy of the tracked files, every test
# collected, spread over the cores, and then the wheel check (build,
# auditwheel repair and show, nothing grafted, the wheel's tests). One
# compiler cache serves both, so the wheel's build is the install's; it is
# kept between runs with pip's cache.
# sid's compiler and C++ runtime are built against a newer C library than
# release wheels are, and the runtime linked into the module calls some of
# its newer functions (GCC 16 on glibc 2.43: __isoc23_strtoul, glibc 2.38),
# so the tag these wheels reach is printed, with what pins it, but not held
# to manylinux_2_28: that holds for the wheels of this machine's toolchain.
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib/debian-root.sh
versions="3.14 3.15"
started=$SECONDS
work=$(mktemp -d)
sid="$work/sid"
jobs=$(nproc)

# Unmounts what was mounted; the folder is removed only when nothing is
# mounted inside it any more, and never across a file system boundary.
cleanup() {
  leave_root "$sid"
  if grep -q " $sid[ /]" /proc/mounts; then
    echo "still mounted under $sid; left in place"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

step() {
  echo "--- $1 ($((SECONDS - started)) s)"
}

# Makes a sid root: FOLDER SUITE ARCH MIRROR PACKAGES...
make_sid_root() {
  local root=$1 suite=$2 arch=$3 mirror=$4
  shift 4
  debootstrap --variant=minbase --arch="$arch" "$suite" "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -n 20 "$root.log"; echo "debootstrap FAILED"; return 1; }
  mount -t proc proc "$root/proc"
  # The snapshot's release file may be older than its validity period.
  if chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin DEBIAN_FRONTEND=noninteractive \
       apt-get -q -o Acquire::Check-Valid-Until=false update >>"$root.log" 2>&1 &&
     chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin DEBIAN_FRONTEND=noninteractive \
       apt-get install -y -q --no-install-recommends "$@" >>"$root.log" 2>&1; then
    local code=0
  else
    local code=1
    tail -n 20 "$root.log"
    echo "installing the interpreters FAILED"
  fi
  umount "$root/proc"
  chroot "$root" apt-get clean
  rm -f "$root.log"
  return $code
}

packages="g++ ccache ca-certificates"
for version in $versions; do packages="$packages python$version python$version-dev python$version-venv"; done
step "sid root with $packages"
kept=$(kept_root make_sid_root sid "$(dpkg --print-architecture)" $packages)
enter_root "$kept" "$sid" "$work"
# The root's compiler cache and pip's cache live in CI's cache folder, so that
# a later run compiles and downloads only what changed (the overlay is thrown
# away with the check). sid's ccache keeps a folder apart from this machine's.
mkdir -p "$ci_cache/sid-ccache" "$ci_cache/sid-pip" "$sid/ccache" "$sid/root/.cache/pip"
mount --bind "$ci_cache/sid-ccache" "$sid/ccache"
mount --bind "$ci_cache/sid-pip" "$sid/root/.cache/pip"

in_root() {
  chroot "$sid" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    DEBIAN_FRONTEND=noninteractive ${PIP_NO_COMPILE:+PIP_NO_COMPILE=$PIP_NO_COMPILE} CCACHE_DIR=/ccache CCACHE_MAXSIZE=1G CCACHE_NOHASHDIR=1 \
    CMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}

# pip inside trusts what this machine trusts.
ca_bundle=$(python3 -c 'import ssl; print(ssl.get_default_verify_paths().openssl_cafile)')
[ -f "${SSL_CERT_FILE:-}" ] && ca_bundle=$SSL_CERT_FILE
cp -L "$ca_bundle" "$sid/etc/ssl/host-ca.crt"
printf '[global]\ncert = /etc/ssl/host-ca.crt\n' >"$sid/etc/pip.conf"
cp -L /etc/resolv.conf "$sid/etc/resolv.conf"

# The tracked files of this checkout, as they are in the working tree.
mkdir -p "$sid/src/quillform"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$sid/src/quillform"

status=0
for version in $versions; do
  step "tests on CPython $version: $(in_root "python$version" -c 'import sys; print(sys.version.split()[0])'), $jobs workers"
  # The README's test command, in a fresh environment.
  if ! in_root sh -c "cd /src/quillform && python$version -m venv /venv-$version && . /venv-$version/bin/activate \
      && python -m pip install -q '.[test]' && python -m pytest -q -p no:cacheprovider -n $jobs"; then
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
