"""Key paths, seen through the nested output of a single pair ``key=v``."""

import pytest

from nested_helpers import assert_same, encoded, nested_of

PADDING_LIMIT = 2**17


def tree_of(steps, leaf="v"):
    """The nested dict that storing ``leaf`` at ``steps`` gives."""
    value = leaf
    for step in reversed(steps):
        if isinstance(step, int):
            value = [None] * step + [value]
        else:
            value = {step: value}
    return value


# (key as decoded, steps): a str is a Key step, an int an Index step.
KEY_PATHS = [
    ("a", ["a"]),
    ("", [""]),
    ("a[b]", ["a", "b"]),
    ("a[b][c]", ["a", "b", "c"]),
    ("a[0][1]", ["a", 0, 1]),
    ("a[b][0]", ["a", "b", 0]),
    ("0[a]", ["0", "a"]),
    ("[x]", ["", "x"]),
    ("[", [""]),
    ("[]", ["", ""]),
    ("a[]", ["a", ""]),
    ("a[][]", ["a", "", ""]),
    ("a[01]", ["a", 1]),
    ("a[00000000000000000000000001]", ["a", 1]),
    ("a[0000000000000000000000000007]", ["a", 7]),
    ("a[18446744073709551615]", ["a", 18446744073709551615]),
    ("a[18446744073709551616]", ["a", "18446744073709551616"]),
    ("a[000018446744073709551616]", ["a", "000018446744073709551616"]),
    ("a[99999999999999999999]", ["a", "99999999999999999999"]),
    ("a[+1]", ["a", "+1"]),
    ("a[-1]", ["a", "-1"]),
    ("a[ 1]", ["a", " 1"]),
    ("a[1 ]", ["a", "1 "]),
    ("a[1e3]", ["a", "1e3"]),
    ("a[\u0661]", ["a", "\u0661"]),  # ARABIC-INDIC DIGIT ONE is not an ASCII digit
    ("a[b]c", ["a", "b"]),
    ("a[b]c[d]", ["a", "b", "d"]),
    ("a[b]x[c]y", ["a", "b", "c"]),
    ("a[b]]", ["a", "b"]),
    ("a[b][", ["a", "b"]),
    ("a[b][c", ["a", "b"]),
    ("a[b", ["a"]),
    ("a[", ["a"]),
    ("a]", ["a]"]),
    ("a][b]", ["a]", "b"]),
    ("a [b]", ["a ", "b"]),
    ("a[b[c]d]", ["a", "b[c"]),
    ("a[[b]]", ["a", "[b"]),
    ("a[]b]", ["a", ""]),
    ("h\u00e9[\u65e5\u672c][\U0001f600]", ["h\u00e9", "\u65e5\u672c", "\U0001f600"]),
]


@pytest.mark.parametrize(("key", "steps"), KEY_PATHS)
def test_key_path(key, steps):
    body = encoded(key) + b"=v"
    large = [step for step in steps if isinstance(step, int) and step > PADDING_LIMIT]
    if large:
        # An index this large cannot be padded, but the refusal shows that it
        # was read as an index, with its exact value.
        with pytest.raises(ValueError, match=f"index {large[0]} "):
            nested_of(body)
    else:
        assert_same(nested_of(body), tree_of(steps))


# Keys that give the same path address the same place: the later entry wins.
@pytest.mark.parametrize(
    ("body", "expected"),
    [
        (b"a[1]=x&a[01]=y&a[001]=z", {"a": [None, "z"]}),
        (b"a[b]=x&a[b]c=y&a[b]]=z", {"a": {"b": "z"}}),
        (b"a=x&a[=y&a[b=z", {"a": "z"}),
        (b"=x&[=y", {"": "y"}),
    ],
)
def test_keys_with_one_path(body, expected):
    assert_same(nested_of(body), expected)
