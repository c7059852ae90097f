"""The folders of src/ are layers: each includes only the ones below it, in
the order of the map that opens docs/design.md, and the parsing core's
library reaches no Python.h."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
SRC = ROOT / "src"

pytestmark = pytest.mark.skipif(not SRC.is_dir(), reason="needs the sources of a checkout")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def layer_map() -> list[str]:
    """The folders of the map, top first."""
    text = (ROOT / "docs" / "design.md").read_text()
    section = text.split("## Layers", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"^- `src/([\w/]+)`:", section, re.MULTILINE)


def sources() -> list[Path]:
    return sorted(p for p in SRC.rglob("*") if p.suffix in (".hpp", ".cpp"))


def quoted_includes(path: Path) -> list[str]:
    return [name for kind, name in INCLUDE.findall(path.read_text()) if kind == '"']


def test_every_include_goes_down_the_map():
    layers = layer_map()
    folders = {str(path.parent.relative_to(SRC)) for path in sources()}
    assert folders <= set(layers), f"folders missing from the map: {sorted(folders - set(layers))}"
    upward = []
    for path in sources():
        here = str(path.parent.relative_to(SRC))
        for name in quoted_includes(path):
            there = str(Path(name).parent)
            assert (SRC / name).is_file(), f"{path.relative_to(SRC)} includes {name}, not a path below src/"
            if there != here and layers.index(there) <= layers.index(here):
                upward.append(f"{path.relative_to(SRC)} -> {name}")
    assert upward == []


def test_the_core_library_reaches_no_python_header():
    cmake = (ROOT / "CMakeLists.txt").read_text()
    listed = cmake.split("add_library(quillform_core STATIC", 1)[1].split("target_include_directories(quillform_core", 1)[0]
    pending = [SRC / name for name in re.findall(r"src/([\w/]+\.cpp)", listed)]
    assert len(pending) > 20
    seen: set[Path] = set()
    while pending:
        path = pending.pop()
        if path in seen:
            continue
        seen.add(path)
        text = path.read_text()
        assert "Python.h" not in {name for _, name in INCLUDE.findall(text)}, path.relative_to(SRC)
        pending += [SRC / name for name in quoted_includes(path)]
    assert SRC / "memory" / "tree_memory.cpp" in seen
