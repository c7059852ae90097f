# zig from PyPI (the ziglang package) as a C++ cross compiler: its clang,
# libc++ and C libraries build for musl and macOS from this machine.
# `zig_toolchain WORK NAME TARGET...` installs zig, CMake and ninja into a
# virtual environment, links it as WORK/venv, puts it on PATH, and writes
# the compilers for the targets into WORK/bin (see zig_compilers). Each
# check (NAME) keeps a cache of zig's own: two zig processes that build the
# same C library or libc++ into one cache at once can each wait for the
# other's lock for ever. Within a check, CMake's first test of each
# compiler builds them before anything runs in parallel. The caches live in
# CI's cache folder ($QUILLFORM_CI_CACHE, else /var/cache/quillform-ci,
# beside the Debian roots), and so does the environment that holds zig:
# zig's cache keys hold the path of zig's own library sources, so a zig
# installed afresh in another folder would build every library again.
# Kept that way, a later run compiles only the project. The compiler
# commands are kept there too, rewritten only when their text changes (it
# names zig's version), so that the compiler cache, which knows a compiler by
# its file's size and time, finds the objects of an earlier run again.
zig_toolchain() {
  local work=$1 name=$2
  shift 2
  local kept="${QUILLFORM_CI_CACHE:-/var/cache/quillform-ci}/zig/$name"
  export ZIG_GLOBAL_CACHE_DIR="$kept/cache"
  mkdir -p "$ZIG_GLOBAL_CACHE_DIR"
  [ -x "$kept/venv/bin/python" ] || python3 -m venv "$kept/venv"
  "$kept/venv/bin/python" -m pip install -q cmake ninja ziglang
  ln -s "$kept/venv" "$work/venv"
  export PATH="$kept/venv/bin:$PATH"
  zig_compilers "$kept/bin" "$kept/venv/bin/python" "$@"
  ln -s "$kept/bin" "$work/bin"
  # zig c++ is clang: the compiler cache treats its options as clang's.
  export CCACHE_COMPILERTYPE=clang
  echo "zig $("$kept/venv/bin/python" -m ziglang version)"
}

# `zig_compilers DIR PYTHON TARGET...` writes one compiler command per
# target into DIR (CMake wants a single program as the compiler), named
# zig-c++-TARGET, and zig-ar and zig-ranlib, whose archives zig's Mach-O
# linker reads (it does not read GNU ar's index of Mach-O objects).
zig_compilers() {
  local dir=$1 python=$2 version
  shift 2
  mkdir -p "$dir"
  version=$("$python" -m ziglang version)
  for tool in ar ranlib; do
    printf '#!/bin/sh\n# zig %s\nexec "%s" -m ziglang %s "$@"\n' "$version" "$python" "$tool" | keep_file "$dir/zig-$tool"
  done
  # zig's driver ignores -bundle (CMake's flag for a macOS module) and then
  # links an executable; a library, which the interpreter loads alike,
  # takes its place. zig builds the C library, libc++ and its other runtime
  # libraries in the mode that the command's -O flag gives, and in debug
  # mode with UBSan's runtime too: without a -O of their own, CMake's
  # compiler checks would have it build a second set of them, used by
  # nothing. -O2 comes first, so the build's own flags still decide.
  # On macOS the module links the system's C++ runtime; a link for a macOS
  # target leaves zig's own out (-nostdlib++), which zig would otherwise
  # build from source for the target first (see 85-macos.sh).
  local runtime
  for target in "$@"; do
    case $target in *-macos) runtime=-nostdlib++ ;; *) runtime= ;; esac
    printf '#!/bin/sh\n# zig %s\nlink=%s\nfor arg do shift; case $arg in -bundle) arg=-shared ;; -c|-E|-S) link= ;; esac; set -- "$@" "$arg"; done\nexec "%s" -m ziglang c++ -target %s -O2 $link "$@"\n' \
      "$version" "$runtime" "$python" "$target" | keep_file "$dir/zig-c++-$target"
  done
}

# Writes standard input to the executable FILE unless FILE already holds
# exactly that text, so that an unchanged file keeps its time.
keep_file() {
  local file=$1
  cat >"$file.new"
  if cmp -s "$file.new" "$file"; then
    rm -f "$file.new"
  else
    chmod +x "$file.new"
    mv "$file.new" "$file"
  fi
}
