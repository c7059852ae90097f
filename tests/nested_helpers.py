"""Shared helpers of the nested-output tests."""

import json
import sys
import threading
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


def on_new_thread(work, stack_size=None, recursion_limit=None):
    """Returns ``work()`` run on a new thread, whose stack of frames starts
    empty, with the given thread stack size and recursion limit (the
    current ones where not given); an exception it raises is raised here."""
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except BaseException as error:  # handed to the calling thread
            outcome["error"] = error

    previous_size = threading.stack_size(stack_size) if stack_size is not None else None
    previous_limit = sys.getrecursionlimit()
    if recursion_limit is not None:
        sys.setrecursionlimit(recursion_limit)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        sys.setrecursionlimit(previous_limit)
        if previous_size is not None:
            threading.stack_size(previous_size)
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]
