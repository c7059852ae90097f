"""Grouping decoded values under their keys."""

import sys

import pytest

from quillform import parse


@pytest.mark.parametrize(
    "body, expected",
    [
        (b"", []),
        (b"a=1&a=2&b=3&a=4", [("a", ["1", "2", "4"]), ("b", ["3"])]),
        (b"b=1&a=2&b=3", [("b", ["1", "3"]), ("a", ["2"])]),
        (b"a&a=&a=x", [("a", ["", "", "x"])]),
        (b"=1&=2", [("", ["1", "2"])]),
        (b"a=1&%61=2", [("a", ["1", "2"])]),
        (b"a+b=1&a%20b=2", [("a b", ["1", "2"])]),
        (b"%C3=1&%FF=2", [("\ufffd", ["1", "2"])]),
        (b"A=1&a=2", [("A", ["1"]), ("a", ["2"])]),
        (b"a=1&a+=2", [("a", ["1"]), ("a ", ["2"])]),
        (b"%00=1", [("\x00", ["1"])]),
        (b"a=+x+", [("a", [" x "])]),
        (b"a[0]=x&a[0]=y&a=z", [("a[0]", ["x", "y"]), ("a", ["z"])]),
        # Runs of one escaped key, as a list of boxes sends them: the same
        # raw bytes must give the same key, and bytes of the same length
        # that differ must not.
        (b"ids%5B%5D=1&ids%5B%5D=2&x=3&ids%5B%5D=4", [("ids[]", ["1", "2", "4"]), ("x", ["3"])]),
        (b"a%5B%5D=1&b%5B%5D=2&a%5B%5D=3", [("a[]", ["1", "3"]), ("b[]", ["2"])]),
        (b"a%5B%5D=1&a%5D%5B=2&a%5B%5D=3", [("a[]", ["1", "3"]), ("a][", ["2"])]),
        (b"%C3=1&%C3=2&%C3%A9=3", [("\ufffd", ["1", "2"]), ("\u00e9", ["3"])]),
    ],
)
def test_grouped(body, expected):
    grouped, nested = parse(body, False)
    assert type(grouped) is dict
    assert list(grouped.items()) == expected
    assert nested is None


def test_many_distinct_and_repeated_keys():
    # Enough keys to make the index grow several times.
    body = b"&".join(b"k%d=%d&k0=again" % (i, i) for i in range(5000))
    grouped, _ = parse(body, False)
    assert list(grouped) == ["k%d" % i for i in range(5000)]
    assert grouped["k0"] == ["0"] + ["again"] * 5000
    assert grouped["k4999"] == ["4999"]


def test_values_are_exact_builtin_objects():
    grouped, _ = parse(b"a=1&b=2", False)
    for key, values in grouped.items():
        assert type(key) is str and type(values) is list
        assert all(type(value) is str for value in values)


def _grown_one_at_a_time(container):
    """The same items in a list or dict that grew one element at a time."""
    if isinstance(container, list):
        grown = []
        for item in container:
            grown.append(item)
        return grown
    grown = {}
    for key, value in container.items():
        grown[key] = value
    return grown


def _containers(value):
    if isinstance(value, (list, dict)):
        yield value
        for child in value.values() if isinstance(value, dict) else value:
            yield from _containers(child)


@pytest.mark.parametrize(
    "body",
    [
        b"a=1",
        b"&".join(b"a=%d" % i for i in range(37)) + b"&b=x&b=y&c",
        b"t[]=x&t[]=y&t[]=z&r[0][n]=1&r[0][m]=2&r[1][n]=3&r[1][m]=4&r[1][k]=5&o[a][b]=1",
    ],
)
def test_lists_and_dicts_grow_one_element_at_a_time(body):
    # None is made at its final size: each holds what appending or storing
    # its items one by one would have allocated, no more, no less.
    grouped, nested = parse(body, True)
    for container in [*_containers(grouped), *_containers(nested)]:
        assert sys.getsizeof(container) == sys.getsizeof(_grown_one_at_a_time(container)), container
