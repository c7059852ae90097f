"""Checks that a str is stored as every str must be: in the narrowest width
that holds its widest character, ASCII marked as such. A str stored too
wide compares unequal to the same text made by the interpreter, so
equality with a freshly decoded copy checks the width as well as the
characters; where the storage width can be read (the str header's kind
bits, checked against the interpreter's own strs first), it is compared
directly too. `result_strs` gathers every str of a parse result to check."""

import ctypes
import sys


def kind_reader():
    """Reads a str's storage width (1, 2 or 4) and ASCII mark from its header,
    or None where the header is not laid out as expected."""
    if not getattr(sys, "_is_gil_enabled", lambda: True)() or sys.implementation.name != "cpython":
        return None
    offset = 2 * ctypes.sizeof(ctypes.c_ssize_t) + ctypes.sizeof(ctypes.c_void_p) + ctypes.sizeof(ctypes.c_ssize_t)

    def read(text: str) -> tuple[int, bool]:
        state = ctypes.c_uint32.from_address(id(text) + offset).value
        return (state >> 2) & 7, bool((state >> 6) & 1)

    known = {"ab": (1, True), "éa": (1, False), "Ωa": (2, False), "😀a": (4, False)}
    made = {text: read("".join(list(text))) for text in known}
    return read if made == known else None


READ_KIND = kind_reader()


def expected_kind(text: str) -> tuple[int, bool]:
    top = max(map(ord, text), default=0)
    return (1 if top < 0x100 else 2 if top < 0x10000 else 4), top < 0x80


def assert_canonical(text: str) -> None:
    fresh = text.encode("utf-8", "surrogatepass").decode("utf-8", "surrogatepass")
    assert text == fresh and hash(text) == hash(fresh)
    assert text.isascii() == (max(map(ord, text), default=0) < 0x80)
    if READ_KIND is not None:
        assert READ_KIND(text) == expected_kind(text)


def result_strs(grouped: dict, nested) -> list:
    """Every key and value of `grouped`, and of `nested` when it is a tree."""
    found = [value for values in grouped.values() for value in values] + list(grouped)
    stack = [nested] if nested is not None else []
    while stack:
        node = stack.pop()
        if isinstance(node, dict):
            found += list(node)
            stack += node.values()
        elif isinstance(node, list):
            stack += node
        elif isinstance(node, str):
            found.append(node)
    return found
