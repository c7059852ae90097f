"""The framework adapters in examples/, and user code that uses them as their
docstrings and the README show, pass strict type checking with the
frameworks' own type information (and django-stubs for Django).

The checkers run in a scratch directory holding copies of the examples, the
user files of typing_cases/adapter_uses and the README's Django snippet, so
that they see the installed module and its stubs, as a project that copied
an adapter does.
"""

import json
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import EXAMPLES, readme_frameworks_snippet

# The checkers' verdict on these files is the same on every interpreter.
pytestmark = pytest.mark.interpreter_independent

USES = Path(__file__).parent / "typing_cases" / "adapter_uses"
ADAPTERS = ["django_middleware.py", "flask_request.py", "starlette_request.py"]
README_SNIPPET = "readme_frameworks.py"


@pytest.fixture
def scratch(tmp_path: Path) -> Path:
    for name in ADAPTERS:
        shutil.copy(EXAMPLES / name, tmp_path / name)
    for use in USES.glob("*.py"):
        shutil.copy(use, tmp_path / use.name)
    (tmp_path / README_SNIPPET).write_text(readme_frameworks_snippet(), encoding="utf-8")
    (tmp_path / "pyrightconfig.json").write_text(json.dumps({"strict": ["."]}), encoding="utf-8")
    return tmp_path


def checked_files() -> list[str]:
    return [*ADAPTERS, *sorted(use.name for use in USES.glob("*.py")), README_SNIPPET]


def run(command: list[str], cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=240)


def test_user_files_are_found() -> None:
    assert len(checked_files()) >= len(ADAPTERS) + 4 + 1


def test_mypy_strict_passes_the_adapters_and_their_uses(scratch: Path) -> None:
    result = run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(scratch / ".mypy_cache"),
         *checked_files()],
        scratch,
    )
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.skipif(shutil.which("node") is None, reason="pyright needs node on PATH")
def test_pyright_strict_passes_the_adapters_and_their_uses(scratch: Path) -> None:
    files = checked_files()
    result = run(
        [sys.executable, "-m", "pyright", "--pythonpath", sys.executable, "--outputjson", *files],
        scratch,
    )
    report = json.loads(result.stdout)
    assert report["summary"]["filesAnalyzed"] == len(files), report
    problems = [d for d in report["generalDiagnostics"] if d["severity"] in ("error", "warning")]
    assert problems == []
