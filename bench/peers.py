"""The peers that parse the same bodies, each as a function of the raw body.

A web service holds the body as bytes, so a peer that takes `str` pays for
the decoding of the bytes too. Django and ada_url are optional: a peer whose
package is missing is left out of the run.
"""

from __future__ import annotations

from typing import Callable
from urllib.parse import parse_qs

__all__ = ["grouping_peers", "nesting_peers", "pure_python_nesting"]


def parse_qs_grouped(body: bytes) -> dict[str, list[str]]:
    return parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)


def _django() -> Callable[[bytes], object] | None:
    try:
        from django.conf import settings
    except ImportError:
        return None
    if not settings.configured:
        # No limit on the number of fields: the corpus has bodies of 10,000.
        settings.configure(DATA_UPLOAD_MAX_NUMBER_FIELDS=None, DEFAULT_CHARSET="utf-8")
    from django.http import QueryDict

    return QueryDict


def _ada() -> Callable[[bytes], object] | None:
    try:
        import ada_url
    except ImportError:
        return None
    search_params = ada_url.parse_search_params

    def ada_grouped(body: bytes) -> dict[str, list[str]]:
        return search_params(body.decode("utf-8", "replace"))

    return ada_grouped


# The White_Space characters that trim a single value.
_WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
_MAX_INDEX = 2**64 - 1


def _path(key: str) -> list[str | int]:
    bracket = key.find("[")
    if bracket < 0:
        return [key]
    steps: list[str | int] = [key[:bracket]]
    while bracket >= 0:
        close = key.find("]", bracket + 1)
        if close < 0:
            break
        content = key[bracket + 1 : close]
        digits = content.lstrip("0")
        if content.isascii() and content.isdigit() and len(digits) <= 20 and int(digits or "0") <= _MAX_INDEX:
            steps.append(int(digits or "0"))
        else:
            steps.append(content)
        bracket = key.find("[", close + 1)
    return steps


def _insert(root: dict, steps: list[str | int], leaf: object) -> None:
    parent: dict | list = root
    slot: str | int = steps[0]
    for step in steps[1:]:
        node = parent.get(slot) if isinstance(parent, dict) else parent[slot]
        if isinstance(step, int):
            if not isinstance(node, list):
                node = parent[slot] = []
            if len(node) <= step:
                node.extend([None] * (step + 1 - len(node)))
        elif not isinstance(node, dict):
            node = parent[slot] = {}
        parent, slot = node, step
    parent[slot] = leaf


def _finalize(node: object) -> object:
    if node == "":
        return None
    if isinstance(node, list):
        return [None if item == "" else item for item in node]
    if isinstance(node, dict):
        return {key: _finalize(value) for key, value in node.items()}
    return node


def pure_python_nesting(body: bytes) -> tuple[dict, dict]:
    """Plain Python nesting over parse_qs: bracket paths, trimmed single
    values, replacement on conflicts and empty values as None."""
    grouped = parse_qs_grouped(body)
    root: dict = {}
    for key, values in grouped.items():
        leaf = values[0].strip(_WHITE_SPACE) if len(values) == 1 else list(values)
        _insert(root, _path(key), leaf)
    return grouped, _finalize(root)


def grouping_peers() -> dict[str, Callable[[bytes], object]]:
    peers: dict[str, Callable[[bytes], object]] = {"urllib parse_qs": parse_qs_grouped}
    if (django := _django()) is not None:
        peers["Django QueryDict"] = django
    if (ada := _ada()) is not None:
        peers["ada_url"] = ada
    return peers


def nesting_peers() -> dict[str, Callable[[bytes], object]]:
    return {"pure-Python nesting": pure_python_nesting}
