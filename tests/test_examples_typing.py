"""The framework adapters in examples/ pass strict type checking, with the
frameworks' own type information (and django-stubs for Django).

The checkers run in a scratch directory holding copies of the examples, so
that they see the installed module and its stubs, as a project that copied
an adapter does.
"""

import json
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
ADAPTERS = ["django_middleware.py", "flask_request.py", "starlette_request.py"]


@pytest.fixture
def scratch(tmp_path: Path) -> Path:
    for name in ADAPTERS:
        shutil.copy(EXAMPLES / name, tmp_path / name)
    (tmp_path / "pyrightconfig.json").write_text(json.dumps({"strict": ["."]}), encoding="utf-8")
    return tmp_path


def run(command: list[str], cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=240)


def test_mypy_strict_passes_the_adapters(scratch: Path) -> None:
    result = run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(scratch / ".mypy_cache"),
         *ADAPTERS],
        scratch,
    )
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.skipif(shutil.which("node") is None, reason="pyright needs node on PATH")
def test_pyright_strict_passes_the_adapters(scratch: Path) -> None:
    result = run(
        [sys.executable, "-m", "pyright", "--pythonpath", sys.executable, "--outputjson", *ADAPTERS],
        scratch,
    )
    report = json.loads(result.stdout)
    assert report["summary"]["filesAnalyzed"] == len(ADAPTERS), report
    problems = [d for d in report["generalDiagnostics"] if d["severity"] in ("error", "warning")]
    assert problems == []
