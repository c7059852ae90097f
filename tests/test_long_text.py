"""Long keys and values that decoding changes. From 4 KiB of raw text on,
the decoder writes such a text, when its first 256 bytes can decode to
ASCII, straight into the storage of a new str: an ASCII text becomes that
str, cut to its length, which the grouped result holds (the nested one
makes a str of its own, as it does for every text); any other text
leaves its decoded bytes there for the conversion to read, and a repaired
one goes to the call's store, as does every text that shows another
character sooner. Every case is checked against the decoding and nesting
models, as canonical strs, and the lent strs by their reference
counts."""

import sys

import pytest

import quillform
from canonical_str import assert_canonical, result_strs
from decoding_model import decoded, grouped_items
from nesting_model import nested

# Raw texts made by repeating a unit and cutting it at an exact length, so
# that a cut may fall inside an escape or a character: that is input too.
UNITS = {
    "ASCII with '+'": b"lorem+ipsum+dolor+",
    "escaped JSON": b"%7B%22id%22%3A+0%2C+%22tag%22%3A+%22a%2Fb%22%7D%2C+",
    "escapes that escape nothing": b"%25+%zz+%4+100%+",
    "Latin-1": b"caf%C3%A9+na%C3%AFve+",
    "raw UTF-8 with '+'": "Ωμέγα+жук+日本+".encode("utf-8"),
    "emoji": b"%F0%9F%98%80+%E2%9C%A8+a",
    "ill-formed": b"a+%FF%C3%28+%ED%A0%80+",
}

LENGTHS = [4095, 4096, 4097, 65536]

# Either nothing or more than 256 bytes of ASCII before the unit's text.
LEADS = {"at once": b"", "after ASCII": b"plain+words+" * 24}


def raw_text(unit: bytes, length: int, lead: bytes = b"") -> bytes:
    return (lead + unit * (length // len(unit) + 1))[:length]


@pytest.mark.parametrize("length", LENGTHS)
@pytest.mark.parametrize("lead", list(LEADS.values()), ids=list(LEADS))
@pytest.mark.parametrize("unit", list(UNITS.values()), ids=list(UNITS))
def test_long_keys_and_values_decode_like_the_model(unit, lead, length):
    raw = raw_text(unit, length, lead)
    # A value, the same text as a key, as a key's step, and twice under one
    # key (an array in nested), after a '+' that nested trims.
    body = b"v=" + raw + b"&" + raw + b"=k&t[" + raw + b"]=s&a=" + raw + b"&a=+" + raw
    grouped, tree = quillform.parse(body, True)
    assert list(grouped.items()) == grouped_items(body)
    assert tree == nested(grouped)
    assert grouped["v"] == [decoded(raw)]
    for text in result_strs(grouped, tree):
        assert_canonical(text)


def fresh(text: str) -> str:
    """An equal str of its own, to compare reference counts with."""
    return text.encode("utf-8").decode("utf-8")


# Long ASCII values: the str each becomes is the one the grouped result
# holds, with the references of the lists that hold it and no other (as many
# as an equal str held the same way); the nested result holds an equal str
# of its own, so that each result is made of its own objects, as for every
# other text.
@pytest.mark.parametrize("unit", [UNITS["ASCII with '+'"], UNITS["escaped JSON"]], ids=["plus", "escapes"])
def test_a_long_ascii_value_is_a_str_of_its_own_in_each_result(unit):
    raw = raw_text(unit, 65536)
    text = decoded(raw)
    body = b"one=" + raw + b"&two=" + raw + b"&two=" + raw
    grouped, tree = quillform.parse(body, True)
    assert grouped == {"one": [text], "two": [text, text]}
    assert tree == {"one": text, "two": [text, text]}
    one = grouped["one"][0]
    assert tree["one"] is not one
    assert grouped["two"][0] is not grouped["two"][1]
    model = fresh(text)
    model_grouped = {"one": [model]}
    assert sys.getrefcount(one) == sys.getrefcount(model)
    del tree
    assert sys.getrefcount(one) == sys.getrefcount(model) and one == text
    assert_canonical(one)
    assert_canonical(grouped["two"][1])


def test_a_trimmed_long_value_is_a_str_of_its_own():
    raw = b"+" + raw_text(UNITS["ASCII with '+'"], 65536)
    grouped, tree = quillform.parse(b"k=" + raw, True)
    assert tree["k"] == grouped["k"][0].strip(" ")
    value = grouped["k"][0]
    assert tree["k"] is not value
    model = fresh(value)
    model_grouped = {"k": [model]}
    assert sys.getrefcount(value) == sys.getrefcount(model)


def test_results_of_many_calls_stay_apart():
    """The strs of one call's long texts are not those of another's."""
    raw = raw_text(UNITS["escaped JSON"], 8192)
    first = quillform.parse(b"k=" + raw, True)
    second = quillform.parse(b"k=" + raw, True)
    assert first == second
    value = first[0]["k"][0]
    assert value is not second[0]["k"][0]
    model = fresh(value)
    model_grouped = {"k": [model]}
    assert sys.getrefcount(value) == sys.getrefcount(model)
