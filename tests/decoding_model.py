"""A small model of decoding built on the standard library, written for the
tests.

urllib.parse.unquote_to_bytes follows the same percent rules (a '%' that
starts no valid escape stays literal) and bytes.decode('utf-8', 'replace')
replaces ill-formed UTF-8 by maximal subparts, so together, after '+' is
turned into a space, they are an independent reference for one key or value.
"""

from urllib.parse import unquote_to_bytes


def decoded(raw: bytes) -> str:
    """One key or value as the decoder gives it."""
    return unquote_to_bytes(raw.replace(b"+", b" ")).decode("utf-8", "replace")


def grouped_items(body: bytes) -> list:
    """The items of the ``grouped`` dict of ``body``, in order."""
    grouped: dict = {}
    for segment in body.split(b"&"):
        if not segment:
            continue
        key, _, value = segment.partition(b"=")
        grouped.setdefault(decoded(key), []).append(decoded(value))
    return list(grouped.items())
