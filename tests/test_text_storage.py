"""The strs made of non-ASCII text: the same text as the model of
decoding_model.py (the standard library's percent-decoding and UTF-8
decoding with replacement), and stored as every str must be: in the
narrowest width that holds its widest character, ASCII marked as such. A
str stored too wide compares unequal to the same text made by the
interpreter, so equality with a freshly decoded copy checks the width as
well as the characters; where the storage width can be read (the str
header's kind bits, checked against the interpreter's own strs first), it
is compared directly too.

Texts are placed around the lengths where the decoder changes its way of
working: sixteen-byte blocks, the widening's blocks of 32 bytes and the
last 64 bytes it leaves to the portable code, and the length from which a
long text is measured while it is checked."""

import ctypes
import sys
import urllib.parse

import pytest
from hypothesis import given, settings, strategies as st
from example_counts import examples

import quillform
from decoding_model import decoded


def browser_encoded(text: str) -> bytes:
    return urllib.parse.quote_plus(text).encode("ascii")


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


def parsed_values(body: bytes, nested: bool = False) -> list[str]:
    grouped, tree = quillform.parse(body, nested)
    values = [value for values in grouped.values() for value in values] + list(grouped)
    if nested:
        stack = [tree]
        while stack:
            node = stack.pop()
            if isinstance(node, dict):
                values += list(node)
                stack += node.values()
            elif isinstance(node, list):
                stack += node
            elif isinstance(node, str):
                values.append(node)
    return values


# One character of each width, at the bottom and top of its range, and the
# scripts of the benchmark forms.
CHARACTERS = ["a", "\x00", "\x7f", "\x80", "é", "ÿ", "Ā", "Ω", "ж", "€", "日", "ー", "\uffff",
              "\U00010000", "😀", "🎉", "\U0010ffff"]


def sample(length: int, parts: list[str]) -> str:
    return "".join(parts[k % len(parts)] for k in range(length))


@pytest.mark.parametrize("length", [1, 2, 5, 13, 17, 33, 65, 300, 1025, 5000])
@pytest.mark.parametrize(
    "parts",
    [
        ["é", "a"],
        ["Zoë Müller-Lüdenscheidt "],
        ["ÿ"],
        ["Αικατερίνη ", "Παπαδοπούλου, "],
        ["Екатерина Смирнова "],
        ["東京都渋谷区", "ヤマダ ハナコ "],
        ["Ω"],
        ["日本"],
        ["😀"],
        ["Χρόνια πολλά! ", "お誕生日", "🎂 "],
        ["plain words and more plain words ", "😀"],
        CHARACTERS,
    ],
)
def test_texts_of_every_width_decode_to_canonical_strs(length, parts):
    text = sample(length, parts)
    body = b"k=" + browser_encoded(text) + b"&" + browser_encoded(text) + b"=v"
    grouped, _ = quillform.parse(body, False)
    assert grouped == {"k": [text], text: ["v"]}
    for value in parsed_values(body, nested=True):
        assert_canonical(value)


# Text the browser did not encode (raw UTF-8 stays a view of the body), and
# ill-formed text, whose repair puts U+FFFD among characters of every width.
@pytest.mark.parametrize(
    "raw",
    [
        "Ωμέγα жук 日本 😀".encode("utf-8") * 9,
        b"%CE%A9" * 20 + b"%FF" + b"%F0%9F%98%80" * 20,
        b"%E6%97%A5" * 30 + b"%E6%97" + b"a" * 40,
        b"%C3%A9" * 40 + b"%ED%A0%80" + b"%C3%A9" * 40,
        b"\xc3\xa9" * 50 + b"\xf4\x90\x80\x80" + b"\xd0\xb6" * 50,
        b"%F0%9F%98" * 25 + b"%E2%82%AC",
        b"x" * 63 + b"%C3",
        # Long texts whose only non-ASCII bytes lie where the decoder does
        # not decode: before the first escape, or in the last bytes.
        "é".encode("utf-8") * 600 + b"%41",
        b"a%41" * 400 + "é".encode("utf-8"),
        b"a%41" * 400 + b"\xff",
        # Long texts of characters up to U+00FF that break off or hold a
        # byte that starts nothing.
        b"%C3%A9" * 300 + b"%C3",
        b"%C3%A9" * 300 + b"%C0" + b"%C3%A9" * 10,
        b"%C3%A9" * 300 + b"%A9%C2a",
    ],
)
def test_raw_and_ill_formed_text_decodes_like_the_decoded(raw):
    grouped, _ = quillform.parse(b"k=" + raw, False)
    assert grouped == {"k": [decoded(raw)]}
    assert_canonical(grouped["k"][0])


PIECES = st.sampled_from(
    CHARACTERS + ["+", "%", "%2", "%zz", "%FF", "%C3", "%E2%82", "%F0%9F%98", "%ED%A0%80", "%C0%AF", "%F4%90%80%80"]
)


@settings(max_examples=examples(400), deadline=None)
@given(
    st.lists(st.tuples(PIECES, st.booleans(), st.integers(1, 40)), max_size=60),
    st.integers(0, 40),
)
def test_mixed_text_decodes_like_the_model(pieces, padding):
    """Runs of one piece at a time, browser-encoded or raw, after ASCII that
    shifts them across block ends."""
    raw = b"p" * padding
    for piece, encode, count in pieces:
        if piece.startswith(("%", "+")) or not encode:
            raw += piece.encode("utf-8") * count
        else:
            raw += browser_encoded(piece) * count
    expected = decoded(raw)
    assert quillform.parse(b"k=" + raw, False)[0] == {"k": [expected]}
    assert quillform.parse(raw + b"=v", False)[0] == {expected: ["v"]}
    for value in parsed_values(b"k=" + raw + b"&" + raw + b"=v"):
        assert_canonical(value)
