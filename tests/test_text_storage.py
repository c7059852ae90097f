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

import urllib.parse

import pytest
from hypothesis import given, settings, strategies as st
from example_counts import examples

import quillform
from canonical_str import assert_canonical, result_strs
from decoding_model import decoded


def browser_encoded(text: str) -> bytes:
    return urllib.parse.quote_plus(text).encode("ascii")


def parsed_values(body: bytes, nested: bool = False) -> list[str]:
    return result_strs(*quillform.parse(body, nested))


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
