"""Decoding and grouping against the small model of decoding_model.py."""

from hypothesis import given, settings
from hypothesis import strategies as st
from example_counts import examples

from decoding_model import grouped_items
from quillform import parse


# Pieces that exercise the separators, escapes (valid, broken and of
# multi-byte sequences), '+' and raw ill-formed UTF-8.
PIECES = st.sampled_from(
    [b"&", b"=", b"+", b"%", b"a", b"b", b"A", b"0", b"9", b"f", b"G", b"[", b"]",
     b"%41", b"%4", b"%2", b"%25", b"%26", b"%3D", b"%2B", b"%20", b"%C3", b"%A9",
     b"%E2%82", b"%AC", b"%F0%9F", b"%98%80", b"%ED%A0%80", b"%FF", b"%00",
     b"\xc3", b"\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xed", b"\xa0",
     b"\xf4\x90", b"\xc0", b"\x80", b"\xff", b"\xef\xbb\xbf", b"\x00", b" ", b";", b"?"]
)
BODIES = st.one_of(
    st.lists(PIECES, max_size=40).map(b"".join),
    st.binary(max_size=200),
)


@settings(max_examples=examples(2000), deadline=None)
@given(BODIES)
def test_grouped_matches_the_model(body):
    grouped, nested = parse(body, False)
    assert list(grouped.items()) == grouped_items(body)
    assert nested is None
