"""The README's table of nesting examples holds for the installed module, so
that the documentation cannot drift from the behaviour it describes."""

import ast
import re
from pathlib import Path

import pytest

import quillform

README = Path(__file__).resolve().parent.parent / "README.md"


def nesting_examples() -> list[tuple[str, str]]:
    text = README.read_text(encoding="utf-8")
    section = text.split("## Nesting rules", 1)[1].split("\n## ", 1)[0]
    examples = []
    for body_cell, nested_cell in re.findall(r"^\| `(.+)` \| `(.+)` \|$", section, re.MULTILINE):
        bodies = body_cell.split("` / `")
        results = nested_cell.split("` / `")
        assert len(bodies) == len(results), body_cell
        examples += zip(bodies, results)
    return examples


EXAMPLES = nesting_examples()


def test_the_table_is_found() -> None:
    assert len(EXAMPLES) >= 10


@pytest.mark.parametrize(("body", "expected"), EXAMPLES)
def test_nesting_example(body: str, expected: str) -> None:
    _, nested = quillform.parse(body.encode(), True)
    assert nested == ast.literal_eval(expected)
