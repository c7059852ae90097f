"""The installed type information, as mypy and pyright see it.

Both checkers run on two small user files: one whose uses must pass strict
checking (with assert_type pinning the inferred types) and one whose lines
marked "rejected" must each be reported, and nothing else. The checkers run
in a scratch directory so that they see the installed module and its stubs,
not the source tree.
"""

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

CASES = Path(__file__).parent / "typing_cases"
ACCEPTED = "accepted_uses.py"
REJECTED = "rejected_uses.py"


def rejected_lines() -> set[int]:
    text = (CASES / REJECTED).read_text(encoding="utf-8").splitlines()
    return {number for number, line in enumerate(text, 1) if "# rejected:" in line}


@pytest.fixture
def scratch(tmp_path: Path) -> Path:
    for name in (ACCEPTED, REJECTED):
        shutil.copy(CASES / name, tmp_path / name)
    return tmp_path


def run(command: list[str], cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=240)


def test_mypy_strict_sees_the_types(scratch: Path) -> None:
    result = run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(scratch / ".mypy_cache"),
         "--hide-error-context", "--no-error-summary", ACCEPTED, REJECTED],
        scratch,
    )
    errors = re.findall(r"^([\w.]+):(\d+): error:", result.stdout, re.MULTILINE)
    assert result.returncode == 1, result.stdout + result.stderr
    assert {file for file, _ in errors} == {REJECTED}, result.stdout
    assert {int(line) for _, line in errors} == rejected_lines(), result.stdout


@pytest.mark.skipif(shutil.which("node") is None, reason="pyright needs node on PATH")
def test_pyright_strict_sees_the_types(scratch: Path) -> None:
    result = run(
        [sys.executable, "-m", "pyright", "--pythonpath", sys.executable, "--outputjson",
         ACCEPTED, REJECTED],
        scratch,
    )
    report = json.loads(result.stdout)
    errors = [d for d in report["generalDiagnostics"] if d["severity"] == "error"]
    assert {Path(d["file"]).name for d in errors} == {REJECTED}, errors
    assert {d["range"]["start"]["line"] + 1 for d in errors} == rejected_lines(), errors


def test_stubs_match_the_runtime_module(tmp_path: Path) -> None:
    # The alias exists for type checkers only; everything else in the stubs
    # must match what the module really has, signatures included.
    allowlist = tmp_path / "allowlist.txt"
    allowlist.write_text("quillform.NestedValue\n", encoding="utf-8")
    result = run(
        [sys.executable, "-m", "mypy.stubtest", "quillform", "--allowlist", str(allowlist)],
        tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr
