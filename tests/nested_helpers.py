"""Shared helpers of the nested-output tests."""

import json
from urllib.parse import quote

import quillform


def nested_of(body):
    grouped, nested = quillform.parse(body, True)
    return nested


def assert_same(actual, expected):
    """Equal, and with dict keys in the same order at every level."""
    assert actual == expected
    assert json.dumps(actual) == json.dumps(expected)


def encoded(text):
    """``text`` percent-encoded so that it decodes back to itself."""
    return quote(text, safe="[]").encode("ascii")
