"""Splitting a body into pairs and decoding each key and value."""

import pytest

from quillform import parse


def pairs(body):
    """The decoded pairs of ``body`` in order, read back from ``grouped``.

    Keys are distinct in these cases, so order of first appearance is the
    order of the pairs.
    """
    grouped, nested = parse(body, False)
    assert nested is None
    return [(key, value) for key, values in grouped.items() for value in values]


@pytest.mark.parametrize(
    "body, expected",
    [
        (b"", []),
        (b"&", []),
        (b"&&&", []),
        (b"a=1&&b", [("a", "1"), ("b", "")]),
        (b"&a=1&", [("a", "1")]),
        (b"=x", [("", "x")]),
        (b"=", [("", "")]),
        (b"a", [("a", "")]),
        (b"a=", [("a", "")]),
        (b"a=b=c", [("a", "b=c")]),
        (b"a;b=c", [("a;b", "c")]),
        (b"?a=1", [("?a", "1")]),
        (b"%26=%3D", [("&", "=")]),
        (b"a+b=c+d", [("a b", "c d")]),
        (b"%26a%3Db=%26", [("&a=b", "&")]),
        (b"k=v&&&x=y&", [("k", "v"), ("x", "y")]),
    ],
)
def test_splitting(body, expected):
    assert pairs(body) == expected


# Runs of separators shorter than, as long as and longer than the blocks the
# splitter skips them by, ending on each side of a block's end.
@pytest.mark.parametrize("run", [1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100])
def test_runs_of_separators(run):
    amps = b"&" * run
    assert pairs(amps) == []
    assert pairs(amps + b"a=1" + amps + b"b" + amps) == [("a", "1"), ("b", "")]
    assert pairs(b"x" + amps + b"=y" + amps + b"%41") == [("x", ""), ("", "y"), ("A", "")]


DECODING = [
    (b"%zz", "%zz"),
    (b"%4", "%4"),
    (b"%", "%"),
    (b"%%41", "%A"),
    (b"%2541", "%41"),
    (b"%4a", "J"),
    (b"%4A", "J"),
    (b"%4a%4A%a4", "JJ\ufffd"),
    (b"+%2B", " +"),
    (b"%+4", "% 4"),
    (b"%C3%A9", "\u00e9"),
    (b"%c3%a9", "\u00e9"),
    (b"%C3%28", "\ufffd("),
    (b"%FF", "\ufffd"),
    (b"%E2%82", "\ufffd"),
    (b"%00", "\x00"),
    (b"a%00b", "a\x00b"),
    (b"\xc3\xa9", "\u00e9"),
    (b"\xff", "\ufffd"),
    (b"plain", "plain"),
    (b"", ""),
    # Maximal subparts of ill-formed UTF-8.
    (b"\xc3\x28", "\ufffd("),
    (b"\xe2\x82", "\ufffd"),
    (b"\xe2\x82\xac", "\u20ac"),
    (b"\xed\xa0\x80", "\ufffd\ufffd\ufffd"),
    (b"\xc0\x80", "\ufffd\ufffd"),
    (b"\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"),
    (b"\xf0\x9f\x98", "\ufffd"),
    (b"\xf0\x9f\x98\x80", "\U0001f600"),
    (b"\xf0\x9f\x98x", "\ufffdx"),
    (b"%F0%9F%98%80", "\U0001f600"),
    (b"\xe0\x80\x80", "\ufffd\ufffd\ufffd"),
    (b"\xef\xbb\xbfa", "\ufeffa"),
    (b"\x80\xbf", "\ufffd\ufffd"),
    (b"abcdefgh\xffabcdefgh", "abcdefgh\ufffdabcdefgh"),
    # A decoded byte never starts a new escape, and '+' is replaced first.
    (b"%252B", "%2B"),
    (b"%2B%2b+", "++ "),
]


@pytest.mark.parametrize("raw, decoded", DECODING)
def test_keys_and_values_decode_alike(raw, decoded):
    # The same bytes as key and as value; '&' and '=' never occur in `raw`.
    grouped, _ = parse(raw + b"=" + raw, False)
    assert grouped == {decoded: [decoded]}


def test_long_component_with_escapes_in_every_position():
    raw = b"".join(b"%%%02X" % byte for byte in range(0x20, 0x7F)) * 100
    grouped, _ = parse(b"k=" + raw, False)
    assert grouped == {"k": ["".join(map(chr, range(0x20, 0x7F))) * 100]}


# Short texts take their own way when they decode to ASCII: words joined by
# '+', escapes of punctuation, both. Around its edges: length 32 and 33,
# '%' in the last two bytes, escapes outside ASCII, ill-formed ones, and
# texts just past the longest the short decoder takes.
SHORT_TEXTS = [
    b"river+stone",
    b"+",
    b"a+b+c+",
    b"+%41+",
    b"a+%5B0%5D+b",
    b"a+%",
    b"a+%4",
    b"+%zz",
    b"%+41",
    b"+%C3%A9",
    b"+%FF",
    b"+\xc3\xa9",
    b"%2B+%2b",
    b"x" * 30 + b"+y",
    b"x" * 31 + b"+y",
    b"+" * 32,
    b"%41" * 10 + b"+x",
    b"%41" * 10 + b"+%4",
    # Texts of 33 to 48 bytes are read as three blocks, longer ones as four.
    b"settings%5Bmail%5D%5Bprimary%5D%5Bhost%5D",
    b"y" * 46 + b"+z",
    b"%41" * 15 + b"++%",
    b"a" * 47 + b"%",
    b"%41" * 16 + b"+",
    b"y" * 62 + b"+z",
    b"%41" * 21 + b"+",
    b"+" * 64,
    b"a" * 63 + b"%",
    b"x" * 40 + b"+%C3%A9",
    b"x" * 40 + b"%e2%82%ac",
    b"%41" * 20 + b"%C3%A9",
]


@pytest.mark.parametrize("text", SHORT_TEXTS)
@pytest.mark.parametrize("followed", [False, True], ids=["at the end", "followed"])
def test_short_texts_decode_as_the_model(text, followed):
    from decoding_model import grouped_items

    # At the end of the body the decoder may not read past the text; followed
    # by a long pair, it may.
    if followed:
        body = b"k=" + text + b"&" + text + b"=v&tail=" + b"t" * 80
    else:
        body = text + b"=v&k=" + text
    assert list(parse(body, False)[0].items()) == grouped_items(body)
