# pyright: strict
"""Uses of quillform that a strict type checker accepts, with the types it infers."""

from __future__ import annotations

from typing import TYPE_CHECKING, assert_type

import quillform

if TYPE_CHECKING:
    from quillform.type_checking import NestedValue


def tags_of(body: bytes) -> list[str]:
    grouped, nested = quillform.parse(body, False)
    assert_type(grouped, dict[str, list[str]])
    assert_type(nested, None)
    return grouped.get("tags", [])


def texts(value: NestedValue) -> list[str]:
    """Every text in a nested value, depth first."""
    if value is None:
        return []
    if isinstance(value, str):
        return [value]
    if isinstance(value, list):
        return [text for item in value for text in texts(item)]
    members: dict[str, NestedValue] = value
    return [text for item in members.values() for text in texts(item)]


def pet_names(body: bytes) -> list[str]:
    _, nested = quillform.parse(body=body, build_json=True)
    assert_type(nested, "dict[str, NestedValue]")
    return texts(nested.get("pets"))


def either(body: bytes, want_nested: bool) -> int:
    grouped, nested = quillform.parse(body, want_nested)
    assert_type(nested, "dict[str, NestedValue] | None")
    return len(grouped) + (len(nested) if nested is not None else 0)


assert_type(quillform.__all__, list[str])
