# uv, for the environments that CI's own checks make (the sanitized, libc++
# and emulated arm64 suites', tools): it installs the test extras in a tenth
# of the CPU time that pip takes, which counts on a machine of two cores.
# The README's command, run on every interpreter, keeps pip. uv and its
# cache live in CI's cache folder ($QUILLFORM_CI_CACHE, else
# /var/cache/quillform-ci).
# `ci_uv` installs or updates uv and prints the path of its program. Its
# cache would hand back a build of the project made before a source changed
# (it keys local builds by their pyproject.toml), so the checks refresh it.
ci_uv() {
  local kept="${QUILLFORM_CI_CACHE:-/var/cache/quillform-ci}/uv"
  export UV_CACHE_DIR="$kept/cache"
  mkdir -p "$UV_CACHE_DIR"
  (
    flock 9
    [ -x "$kept/venv/bin/python" ] || python3 -m venv "$kept/venv"
    "$kept/venv/bin/python" -m pip install -q --upgrade uv >&2
  ) 9>"$kept/.lock"
  echo "$kept/venv/bin/uv"
}
