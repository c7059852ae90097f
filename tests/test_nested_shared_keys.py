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


# Fields that alternate in every row; some pairs look alike to a cheap
# choice of cache slot (length, first and last bytes).
ALTERNATING_FIELDS = [
    ["sku", "name", "qty", "price", "note"],
    ["email", "city", "phone", "price", "first_name", "age"],
]


@pytest.mark.parametrize("fields", ALTERNATING_FIELDS)
def test_every_row_takes_its_keys_from_the_first(fields):
    body = "&".join(f"t[{row}][{field}]=v" for row in range(20) for field in fields)
    _, nested = quillform.parse(body.encode(), True)
    first = list(nested["t"][0])
    for row in nested["t"][1:]:
        assert all(key is kept for key, kept in zip(row, first, strict=True))
