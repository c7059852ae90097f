# Debian roots for the checks that run in another suite or architecture,
# sourced by those checks.
#
# A root is made once per suite, architecture and package list, and kept in
# the cache folder ($QUILLFORM_CI_CACHE, else /var/cache/quillform-ci), outside
# any checkout; it is made again when that list changes or when it is older
# than a week (sid moves on). A check never writes into the kept root: it
# works in an overlay on top of it, thrown away when the check ends, so the
# next run starts from the same root.
#
# The packages come from the Debian mirror that this machine's apt uses;
# without one, the checks stop and say so.

ci_cache=${QUILLFORM_CI_CACHE:-/var/cache/quillform-ci}

# The Debian mirror of this machine's apt configuration (deb822 .sources or
# one-line .list entries), security and update suites left aside.
debian_mirror() {
  local found
  found=$(
    { grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{for (i = 2; i <= NF; i++) print $i}'
      grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -E 's/\[[^]]*\]//' | awk '{print $2}'
    } | grep -vE 'security|updates' | grep -m1 -E '/debian/?$' || true
  )
  if [ -z "$found" ]; then
    echo "no Debian mirror in this machine's apt configuration (/etc/apt/sources.list or" \
      "/etc/apt/sources.list.d): add one, e.g. a deb822 .sources file with a URIs: line ending in /debian" >&2
    return 1
  fi
  echo "${found%/}"
}

# Prints the kept root of SUITE for ARCH holding PACKAGES, making it first
# when there is none. MAKE is the function that makes a root:
#   MAKE FOLDER SUITE ARCH MIRROR PACKAGES...
# run with an empty FOLDER; it must exit non-zero on failure. Concurrent
# checks asking for the same root wait for each other.
kept_root() {
  local make=$1 suite=$2 arch=$3
  shift 3
  local mirror key folder
  mirror=$(debian_mirror) || return 1
  # The key: what the root is made of, and how (the maker's own text).
  key=$( { echo "$suite $arch $mirror $*"; declare -f "$make"; } | sha256sum | cut -c1-16)
  folder="$ci_cache/roots/$suite-$arch-$key"
  mkdir -p "$ci_cache/roots"
  (
    flock 9
    if [ -e "$folder/.complete" ] && [ -z "$(find "$folder/.complete" -mtime +7)" ]; then
      echo "kept $suite/$arch root reused (made $(date -u -r "$folder/.complete" '+%Y-%m-%d %H:%M UTC'))" >&2
      exit 0
    fi
    # A root whose making was cut short may still have /proc mounted.
    leave_root "$folder.new"
    rm -rf --one-file-system "$folder" "$folder.new"
    # Older roots of the same suite and architecture are not used any more.
    rm -rf --one-file-system "$ci_cache/roots/$suite-$arch-"*
    echo "making the $suite/$arch root from $mirror: $*" >&2
    mkdir -p "$folder.new"
    "$make" "$folder.new" "$suite" "$arch" "$mirror" "$@" >&2 ||
      { leave_root "$folder.new"; rm -rf --one-file-system "$folder.new"; exit 1; }
    touch "$folder.new/.complete"
    mv "$folder.new" "$folder"
  ) 9>"$ci_cache/roots/.lock-$suite-$arch" || return 1
  echo "$folder"
}

# Mounts a writable overlay of the kept root KEPT at MERGED (upper layers in
# WORK), with /proc and a /dev/shm of its own; leave_root undoes it.
enter_root() {
  local kept=$1 merged=$2 work=$3
  mkdir -p "$work/upper" "$work/overlay-work" "$merged"
  mount -t overlay overlay -o "lowerdir=$kept,upperdir=$work/upper,workdir=$work/overlay-work" "$merged"
  mount -t proc proc "$merged/proc"
  mkdir -p "$merged/dev/shm"
  mount -t tmpfs -o mode=1777 tmpfs "$merged/dev/shm"
}

# Unmounts what enter_root (or a check) mounted under MERGED, innermost first.
leave_root() {
  local merged=$1 mounted
  for mounted in $(awk -v root="$merged" '$2 == root || index($2, root "/") == 1 {print $2}' /proc/mounts | sort -r); do
    umount "$mounted" 2>/dev/null || umount -l "$mounted" || true
  done
}
