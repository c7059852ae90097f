"""Decoding and grouping against a small model built on the standard library.

urllib.parse.unquote_to_bytes follows the same percent rules (a '%' that
starts no valid escape stays literal) and bytes.decode('utf-8', 'replace')
replaces ill-formed UTF-8 by maximal subparts, so together they are an
independent reference for one component.
"""

from urllib.parse import unquote_to_bytes

from hypothesis import given, settings
from hypothesis import strategies as st

from quillform import parse


def model_decode(raw: bytes) -> str:
    return unquote_to_bytes(raw.replace(b"+", b" ")).decode("utf-8", "replace")


def model_grouped(body: bytes) -> list:
    grouped: dict = {}
    for segment in body.split(b"&"):
        if not segment:
            continue
        key, _, value = segment.partition(b"=")
        grouped.setdefault(model_decode(key), []).append(model_decode(value))
    return list(grouped.items())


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


@settings(max_examples=2000, deadline=None)
@given(BODIES)
def test_grouped_matches_the_model(body):
    grouped, nested = parse(body, False)
    assert list(grouped.items()) == model_grouped(body)
    assert nested is None
