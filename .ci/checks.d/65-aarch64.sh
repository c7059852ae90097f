#!/usr/bin/env bash
# aarch64 symbol versions: the module, cross-compiled in Release with
# Debian's aarch64-linux-gnu-g++ (the toolchain of this machine, as the
# x86-64 wheels are), must need only symbol versions that auditwheel's
# manylinux_2_28 aarch64 policy allows. (70-aarch64.sh runs the native tests
# and the suite under emulation, and repairs a wheel built in an arm64 root.)
# ci: background
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q cmake ninja auditwheel
export PATH="$work/venv/bin:$PATH"

echo "--- cross build with $(aarch64-linux-gnu-g++ --version | head -1)"
cmake -S . -B "$work/out" -G Ninja -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DCMAKE_BUILD_TYPE=Release \
  -DQUILLFORM_BUILD_MODULE=ON -DPython_EXECUTABLE="$work/venv/bin/python" >/dev/null
ninja -C "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log"; echo "aarch64 build FAILED"; exit 1; }

echo "--- symbol versions of the aarch64 module"
module=$(ls "$work/out"/quillform*.so)
aarch64-linux-gnu-objdump -T "$module" >"$work/symbols.txt"
"$work/venv/bin/python" - "$work/symbols.txt" <<'PYEOF'
import json, pathlib, re, sys
import auditwheel
policies = json.loads((pathlib.Path(auditwheel.__file__).parent / "policy" / "manylinux-policy.json").read_text())
allowed = next(p for p in policies if p["name"] == "manylinux_2_28")["symbol_versions"]["aarch64"]
used = sorted(set(re.findall(r"\((GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)\)", pathlib.Path(sys.argv[1]).read_text())))
newer = [f"{lib}_{version}" for lib, version in used if version not in allowed.get(lib, [])]
print(" ".join(f"{lib}_{version}" for lib, version in used))
if newer:
    sys.exit("symbols newer than manylinux_2_28 allows: " + " ".join(newer))
print("aarch64: ok, within manylinux_2_28")
PYEOF
