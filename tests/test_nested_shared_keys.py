"""The rows of a table share their keys' strs; keys that look alike (same
length, same first and last characters) must still stay apart."""

import pytest

import quillform

FIELDS = [
    ["abc", "axc", "abc2", "a", ""],
    ["name", "nome", "nxme", "n\x00me"],
    ["ключ", "клюю", "café", "cafe", "😀x😀", "😀y😀"],
]


@pytest.mark.parametrize("fields", FIELDS)
def test_rows_keep_their_own_fields(fields):
    from urllib.parse import quote

    rows = 40
    body = "&".join(
        f"t[{row}][{quote(field)}]={row}-{column}" for row in range(rows) for column, field in enumerate(fields)
    )
    _, nested = quillform.parse(body.encode(), True)
    expected = [{field: f"{row}-{column}" for column, field in enumerate(fields)} for row in range(rows)]
    assert nested == {"t": expected}
    for row in nested["t"]:
        for key in row:
            assert {key.encode().decode(): 1}[key] == 1
