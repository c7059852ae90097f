# The interpreters CI tests, oldest first, one per version: the default
# python3 and any pyenv-installed CPython of version 3.11 or later.
interpreters() {
  {
    command -v python3
    if command -v pyenv >/dev/null 2>&1; then
      for prefix in "$(pyenv root)"/versions/*; do
        if [ -x "$prefix/bin/python3" ]; then echo "$prefix/bin/python3"; fi
      done
    fi
  } | while read -r python; do
    if "$python" -c 'import sys; sys.exit(0 if sys.implementation.name == "cpython" and sys.version_info >= (3, 11) else 1)' 2>/dev/null; then
      "$python" -c 'import sys; print(sys.version.split()[0], sys.executable)'
    fi
  done | sort -V -u -k1,1 | awk '{print $2}'
}
