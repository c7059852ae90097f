#!/usr/bin/env bash
# Packaging: for every CPython 3.11 or later on this machine, `pip wheel .`
# gives a wheel holding the module, its type information and the licence,
# and the test suite passes against that wheel installed in a fresh
# environment. Then an sdist is built, checked for its files, and installed
# from scratch in a fresh environment.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

interpreters() {
  {
    command -v python3
    if command -v pyenv >/dev/null 2>&1; then
      for prefix in "$(pyenv root)"/versions/*; do
        [ -x "$prefix/bin/python3" ] && echo "$prefix/bin/python3"
      done
    fi
  } | while read -r python; do
    "$python" -c 'import sys; sys.exit(0 if sys.implementation.name == "cpython" and sys.version_info >= (3, 11) else 1)' 2>/dev/null \
      && "$python" -c 'import sys; print(sys.version.split()[0], sys.executable)'
  done | sort -u -k1,1 | awk '{print $2}'
}

# The members a wheel or an sdist must hold; prints each missing one.
missing_members() {
  local archive=$1
  shift
  python3 - "$archive" "$@" <<'EOF'
import re, sys, tarfile, zipfile
archive, patterns = sys.argv[1], sys.argv[2:]
if archive.endswith(".whl"):
    names = zipfile.ZipFile(archive).namelist()
else:
    names = tarfile.open(archive).getnames()
for pattern in patterns:
    if not any(re.fullmatch(pattern, name) for name in names):
        print("missing:", pattern)
EOF
}

status=0
for python in $(interpreters); do
  tag=$("$python" -c 'import sys; print("cp%d%d" % sys.version_info[:2])')
  echo "--- wheel for $tag ($python)"
  "$python" -m venv "$work/build-$tag"
  "$work/build-$tag/bin/python" -m pip wheel -q --no-deps . -w "$work/wheels-$tag"
  wheel=$(ls "$work/wheels-$tag"/quillform-*-"$tag"-"$tag"-*.whl)
  problems=$(missing_members "$wheel" \
    "quillform\.cpython-${tag#cp}-[^/]*\.so" \
    "quillform-stubs/__init__\.pyi" \
    "quillform-stubs/type_checking\.pyi" \
    "quillform-stubs/py\.typed" \
    "quillform-[^/]*\.dist-info/licenses/LICENSE" \
    "quillform-[^/]*\.dist-info/METADATA")
  if [ -n "$problems" ]; then
    echo "$problems"
    status=1
    continue
  fi

  # The suite, run outside the source tree against the installed wheel.
  "$python" -m venv "$work/test-$tag"
  "$work/test-$tag/bin/python" -m pip install -q "quillform[test] @ file://$wheel"
  if ! ( cd "$work" && "$work/test-$tag/bin/python" -m pytest -q -p no:cacheprovider "$root/tests" ); then
    echo "tests FAILED against the $tag wheel"
    status=1
  fi
done

echo "--- sdist"
python3 -m venv "$work/sdist-build"
"$work/sdist-build/bin/python" -m pip install -q build
"$work/sdist-build/bin/python" -m build -q --sdist --outdir "$work/sdist" .
sdist=$(ls "$work/sdist"/quillform-*.tar.gz)
problems=$(missing_members "$sdist" \
  "quillform-[^/]*/pyproject\.toml" "quillform-[^/]*/CMakeLists\.txt" \
  "quillform-[^/]*/LICENSE" "quillform-[^/]*/README\.md" "quillform-[^/]*/PKG-INFO" \
  "quillform-[^/]*/stubs/quillform-stubs/__init__\.pyi" "quillform-[^/]*/src/lib/module\.cpp")
if [ -n "$problems" ]; then
  echo "$problems"
  status=1
else
  # A fresh environment builds the sdist from scratch, as a new machine does.
  python3 -m venv "$work/sdist-install"
  "$work/sdist-install/bin/python" -m pip install -q --no-cache-dir "$sdist"
  ( cd "$work" && "$work/sdist-install/bin/python" - <<'EOF'
import importlib.util, pathlib, sysconfig
import quillform
assert quillform.parse(b"a=1&a=2&b=", False) == ({"a": ["1", "2"], "b": [""]}, None)
stubs = pathlib.Path(sysconfig.get_paths()["purelib"], "quillform-stubs", "__init__.pyi")
assert stubs.is_file(), stubs
print("sdist install: ok", importlib.util.find_spec("quillform").origin.rsplit("/", 1)[-1])
EOF
  ) || status=1
fi

[ "$status" -eq 0 ] && echo "wheels and sdist: ok"
exit $status
