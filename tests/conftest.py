"""Fixtures shared by the framework tests."""

import importlib.util
import re
from pathlib import Path
from types import ModuleType

import pytest

import example_counts  # noqa: F401  (registers the hypothesis profiles)
import quillform

EXAMPLES = Path(__file__).resolve().parents[1] / "examples"
README = EXAMPLES.parent / "README.md"

# Bodies that every framework adapter's tests post.
FORM = "application/x-www-form-urlencoded"
HOSTILE = b"[]" * 1_300_000  # 2.6 MB of brackets: slow to nest, never needed here
PADDING = b"a[99999999]=1"  # grouped normally; refused when nested

# A request to each view of the adapters' test apps (one that reads nothing,
# the form, the nested form, both), and the build_json of each parse it makes:
# only what the view reads is parsed, each once.
LAZY_PARSES = [
    ("/ignore", HOSTILE, []),
    ("/form", b"a[b]=1", [False]),
    ("/nested", b"a[b]=1", [False, True]),
    ("/echo", b"a[b]=1", [False, True]),
]


def load_example(name: str) -> ModuleType:
    """An example module of the repository, loaded from its file."""
    found = importlib.util.spec_from_file_location(f"example_{name}", EXAMPLES / f"{name}.py")
    assert found is not None and found.loader is not None
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def readme_frameworks_snippet() -> str:
    """The README's first Python block under its Frameworks heading."""
    section = README.read_text(encoding="utf-8").split("\n## Frameworks\n", 1)[1]
    found = re.search(r"```python\n(.*?)```", section, re.DOTALL)
    assert found is not None
    return found[1]


@pytest.fixture
def parse_calls(monkeypatch):
    """The build_json of every call of quillform.parse while the test runs."""
    calls = []
    parse = quillform.parse

    def recording(body, build_json):
        calls.append(build_json)
        return parse(body, build_json)

    monkeypatch.setattr(quillform, "parse", recording)
    return calls


def body_soup():
    """Bodies made of the pieces a parser can disagree on: separators, escapes
    good and broken, '+', raw bytes that are UTF-8 and ones that are not,
    brackets and a stray ';'."""
    from hypothesis import strategies as st

    pieces = [b"a", b"b", b"=", b"&", b"&&", b";", b"+", b"%", b"%4", b"%41", b"%2B", b"%26",
              b"%C3", b"%A9", b"%C3%A9", b"%E2%82%AC", b"%FF", b"%EF%BF%BD", b"\xc3\xa9",
              b"\xe9", b"\xff", b"[", b"]", b"[0]", b"[]", b" "]
    return st.lists(st.sampled_from(pieces), max_size=12).map(b"".join)
