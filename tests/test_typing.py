"""The installed type information, as mypy and pyright see it.

Both checkers run on small user files: uses that must pass strict checking
(with assert_type pinning the inferred types) and lines marked "rejected"
that must each be reported, and nothing else. The checkers run in a scratch
directory so that they see the installed module and its stubs, not the
source tree: once in the test environment, with numpy, and once against an
interpreter whose site-packages holds only a copy of the installed stubs, as
a user without numpy has it.
"""

import importlib
import importlib.util
import json
import re
import shutil
import subprocess
import sys
import venv
from pathlib import Path

import pytest

# The checkers' verdict on these files is the same on every interpreter.
pytestmark = pytest.mark.interpreter_independent

CASES = Path(__file__).parent / "typing_cases"
WITHOUT_NUMPY = ("accepted_uses.py", "rejected_uses.py")
WITH_NUMPY = WITHOUT_NUMPY + ("numpy_uses.py",)


def expected_errors(files: tuple[str, ...]) -> set[tuple[str, int]]:
    return {
        (name, number)
        for name in files
        for number, line in enumerate((CASES / name).read_text(encoding="utf-8").splitlines(), 1)
        if "# rejected:" in line
    }


def run(command: list[str], cwd: Path) -> subprocess.CompletedProcess[str]:
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=240)


@pytest.fixture(scope="module")
def python_without_numpy(tmp_path_factory: pytest.TempPathFactory) -> str:
    """An interpreter whose site-packages holds the installed stubs alone."""
    root = tmp_path_factory.mktemp("without-numpy")
    venv.create(root, with_pip=False)
    python = root / "bin" / "python"
    purelib = run([str(python), "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"], root)
    installed = importlib.util.find_spec("quillform")
    assert installed is not None and installed.origin is not None
    shutil.copytree(Path(installed.origin).parent / "quillform-stubs", Path(purelib.stdout.strip()) / "quillform-stubs")
    return str(python)


@pytest.fixture(params=["with numpy", "without numpy"])
def setting(request: pytest.FixtureRequest, tmp_path: Path) -> tuple[Path, str, tuple[str, ...]]:
    """A scratch directory holding the case files, the interpreter whose
    packages the checkers see, and the files to check."""
    if request.param == "with numpy":
        python, files = sys.executable, WITH_NUMPY
    else:
        python, files = request.getfixturevalue("python_without_numpy"), WITHOUT_NUMPY
    for name in files:
        shutil.copy(CASES / name, tmp_path / name)
    return tmp_path, python, files


def test_mypy_strict_sees_the_types(setting: tuple[Path, str, tuple[str, ...]]) -> None:
    scratch, python, files = setting
    result = run(
        [sys.executable, "-m", "mypy", "--strict", "--python-executable", python,
         "--cache-dir", str(scratch / ".mypy_cache"), "--hide-error-context",
         "--no-error-summary", *files],
        scratch,
    )
    errors = re.findall(r"^([\w.]+):(\d+): error:", result.stdout, re.MULTILINE)
    assert result.returncode == 1, result.stdout + result.stderr
    assert {(name, int(line)) for name, line in errors} == expected_errors(files), result.stdout


@pytest.mark.skipif(shutil.which("node") is None, reason="pyright needs node on PATH")
def test_pyright_strict_sees_the_types(setting: tuple[Path, str, tuple[str, ...]]) -> None:
    scratch, python, files = setting
    result = run(
        [sys.executable, "-m", "pyright", "--pythonpath", python, "--outputjson", *files], scratch
    )
    report = json.loads(result.stdout)
    errors = [d for d in report["generalDiagnostics"] if d["severity"] == "error"]
    found = {(Path(d["file"]).name, d["range"]["start"]["line"] + 1) for d in errors}
    assert found == expected_errors(files), errors


def test_stubs_match_the_runtime_module(tmp_path: Path) -> None:
    # quillform.type_checking holds names for type checkers only and does not
    # exist at run time; everything else in the stubs must match what the
    # module really has, signatures included.
    allowlist = tmp_path / "allowlist.txt"
    allowlist.write_text("quillform.type_checking\n", encoding="utf-8")
    result = run(
        [sys.executable, "-m", "mypy.stubtest", "quillform", "--allowlist", str(allowlist)],
        tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr


def test_type_checking_names_are_not_runtime_names() -> None:
    import quillform

    assert not hasattr(quillform, "NestedValue")
    with pytest.raises(ImportError):
        importlib.import_module("quillform.type_checking")
