"""Decoding of long values built from pieces that decoding treats alike or
apart: runs of valid escapes, broken escapes, '+', raw bytes and multi-byte
characters, so that they straddle the sixteen-byte blocks the decoder reads.
The model (decoding_model.py) is the standard library: '+' to space, then
percent-decoding to bytes, then UTF-8 with replacement of each maximal
ill-formed subpart."""

from hypothesis import given, settings, strategies as st
from example_counts import examples

import quillform
from decoding_model import decoded

PIECES = [
    "%", "+", "+a", "+F", "a", "Z", "0", "9", "F", "f", "g",
    "%C3%A9", "%E2%82%AC", "%E2%82%AC%E2%82%AC", "%F0%9F%98%80", "%D1%80%D1%83", "%FF", "%C3", "%zz", "%4", "%2B", "%25",
    "\xe9", "\xff", "\xc3\xa9",
]


@settings(max_examples=examples(1000), deadline=None)
@given(st.lists(st.sampled_from(PIECES), min_size=8, max_size=80))
def test_long_values_decode_like_the_model(pieces):
    raw = "".join(pieces).encode("latin-1")
    grouped, _ = quillform.parse(b"k=" + raw, False)
    assert grouped == {"k": [decoded(raw)]}


@settings(max_examples=examples(300), deadline=None)
@given(st.lists(st.sampled_from(PIECES), min_size=1, max_size=40), st.integers(1024, 6000))
def test_values_of_a_kibibyte_and_more_decode_like_the_model(pieces, length):
    """From 1 KiB on, a value is checked and measured a quarter at a time,
    and its str made from what that found: the pieces, repeated, land on
    every quarter's start."""
    unit = "".join(pieces)
    raw = (unit * (length // len(unit) + 1))[:length].encode("latin-1")
    grouped, _ = quillform.parse(b"k=" + raw, False)
    assert grouped == {"k": [decoded(raw)]}


# Pieces whose decoded bytes are all below 0xC4 (no character above U+00FF
# can come of them), well-formed or not: leads without continuations,
# continuations without leads, C0 and C1, which start nothing. A long
# value of these alone takes the decoder's check for such text; one of
# ASCII alone is not checked at all.
NARROW_PIECES = [
    "a", "+", "%", "%41", "%7F", "%00", "%zz",
    "%C3%A9", "%C2%A0", "%C3%BF", "%C2%80", "\xc3\xa9", "%C3\xa9", "\xc2%80",
    "%C3", "%C2", "\xc3", "%A9", "%80", "%BF", "\xa9", "%C0", "%C1", "%C0%80", "%C1%BF",
]
ASCII_PIECES = ["a", "+", "%", "%41", "%7F", "%00", "%zz", "%2", "%25", "~"]


@settings(max_examples=examples(300), deadline=None)
@given(
    st.sampled_from([NARROW_PIECES, ASCII_PIECES]).flatmap(
        lambda alphabet: st.lists(st.sampled_from(alphabet), min_size=1, max_size=40)
    ),
    st.integers(1024, 6000),
    st.integers(0, 40),
)
def test_long_narrow_and_ascii_values_decode_like_the_model(pieces, length, cut):
    """The pieces repeated past 1 KiB, and cut `cut` bytes short of the
    length, which may leave a lead or an escape in pieces at the end."""
    unit = "".join(pieces)
    raw = (unit * (length // len(unit) + 1))[: length - cut].encode("latin-1")
    grouped, _ = quillform.parse(b"k=" + raw, False)
    assert grouped == {"k": [decoded(raw)]}
