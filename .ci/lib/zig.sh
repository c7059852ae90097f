# zig from PyPI (the ziglang package) as a C++ cross compiler: its clang,
# libc++ and C libraries build for musl and macOS from this machine.
# `zig_compilers DIR PYTHON TARGET...` writes one compiler command per
# target into DIR (CMake wants a single program as the compiler), named
# zig-c++-TARGET, and zig-ar and zig-ranlib, whose archives zig's Mach-O
# linker reads (it does not read GNU ar's index of Mach-O objects).
zig_compilers() {
  local dir=$1 python=$2
  shift 2
  mkdir -p "$dir"
  for tool in ar ranlib; do
    printf '#!/bin/sh\nexec "%s" -m ziglang %s "$@"\n' "$python" "$tool" >"$dir/zig-$tool"
    chmod +x "$dir/zig-$tool"
  done
  # zig's driver ignores -bundle (CMake's flag for a macOS module) and then
  # links an executable; a library, which the interpreter loads alike,
  # takes its place.
  for target in "$@"; do
    printf '#!/bin/sh\nfor arg do shift; [ "$arg" = -bundle ] && arg=-shared; set -- "$@" "$arg"; done\nexec "%s" -m ziglang c++ -target %s "$@"\n' \
      "$python" "$target" >"$dir/zig-c++-$target"
    chmod +x "$dir/zig-c++-$target"
  done
}
