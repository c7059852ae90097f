"""The nesting limit: keys of more than 64 steps are refused with build_json
true, ignored as paths without it, and every result within the limit
survives the interpreter's recursive walks from deep in a call stack."""

import copy
import json
import pickle
import sys
import tracemalloc

import pytest
from hypothesis import given, settings, strategies as st
from example_counts import examples

import nesting_model
import quillform
from nested_helpers import assert_same, encoded, nested_of, on_new_thread

# The limit documented in the README: a[b][c] has three steps.
MAX_STEPS = 64
# Keys in refusals are shown up to this many bytes.
SHOWN_BYTES = 200


def refusal(key):
    """The message of the refusal of `key`, a str."""
    shown = key.encode()[:SHOWN_BYTES].decode(errors="ignore")
    note = " (cut short)" if shown != key else ""
    return f"key {shown!r}{note} nests deeper than the limit of {MAX_STEPS} steps per key"


def chain(first, group, steps):
    """`first` followed by as many `group`s as make `steps` steps."""
    return first + group * (steps - 1)


# Keys of exactly MAX_STEPS steps, written in every way that makes steps.
AT_THE_LIMIT = {
    "objects": chain("a", "[]", MAX_STEPS),
    "arrays": chain("a", "[0]", MAX_STEPS),
    "alternating": "a" + "[x][0]" * ((MAX_STEPS - 1) // 2) + "[y]",
    "empty first key": chain("", "[]", MAX_STEPS),
    "text between groups": chain("a", "[b]c", MAX_STEPS),
    "unclosed tail": chain("a", "[]", MAX_STEPS) + "[",
    "stray closers": chain("a", "[]]", MAX_STEPS),
    "long indexes": chain("a", "[00000000000000000000000000000]", MAX_STEPS),
}


@pytest.mark.parametrize("key", AT_THE_LIMIT.values(), ids=AT_THE_LIMIT.keys())
def test_keys_at_the_limit_nest_and_one_step_more_is_refused(key):
    assert len(nesting_model.key_path(key)) == MAX_STEPS
    grouped, nested = quillform.parse(encoded(key) + b"=v", True)
    assert_same(nested, nesting_model.nested(grouped))
    deeper = key + "[z]" if not key.endswith("[") else key[:-1] + "[z]"
    with pytest.raises(ValueError) as refused:
        quillform.parse(encoded(deeper) + b"=v", True)
    assert str(refused.value) == refusal(deeper)
    # Without build_json nothing is nested, so nothing is refused.
    assert quillform.parse(encoded(deeper) + b"=v", False) == ({deeper: ["v"]}, None)


def test_escaped_brackets_count_as_steps():
    key = chain("a", "[]", MAX_STEPS + 1)
    body = key.replace("[", "%5B").replace("]", "%5D").encode() + b"=v"
    with pytest.raises(ValueError) as refused:
        quillform.parse(body, True)
    assert str(refused.value) == refusal(key)


MILLION = 1_000_000
MILLION_STEP_KEYS = {
    "objects": chain("a", "[]", MILLION),
    "arrays": chain("a", "[0]", MILLION),
    "mixed": chain("a", "[x][0]", MILLION // 2),
}


@pytest.mark.parametrize("key", MILLION_STEP_KEYS.values(), ids=MILLION_STEP_KEYS.keys())
def test_million_step_key(key):
    body = b"first[x]=1&" + key.encode() + b"=v&last=2"
    # Refused with build_json, after reading no more than the steps it takes
    # to find it too deep: the call's traced peak stays below twice the body
    # (its grouped dict holds the key as a str), where nesting it would have
    # cost hundreds of bytes per byte.
    tracemalloc.start()
    try:
        with pytest.raises(ValueError) as refused:
            quillform.parse(body, True)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert str(refused.value) == refusal(key)
    assert peak < 2 * len(body)
    # Parsed without: depth plays no part then.
    assert quillform.parse(body, False) == ({"first[x]": ["1"], key: ["v"], "last": ["2"]}, None)


def test_refusal_names_the_first_key_too_deep():
    fine = chain("a", "[0]", MAX_STEPS)
    deep = chain("b", "[]", MAX_STEPS + 1)
    deeper = chain("c", "[]", MAX_STEPS + 5)
    with pytest.raises(ValueError) as refused:
        nested_of(f"{fine}=1&{deep}=2&{deeper}=3&{fine}=4".encode())
    assert str(refused.value) == refusal(deep)


def test_long_key_is_cut_short_at_a_character_boundary():
    key = "\u00e9" * 150 + "[]" * MAX_STEPS
    with pytest.raises(ValueError) as refused:
        nested_of(encoded(key) + b"=v")
    assert str(refused.value) == refusal(key)
    assert f"'{'é' * 100}' (cut short)" in str(refused.value)


# Results as deep as the limit allows, and their depth in containers: the
# root for the first step, one more per further step, and a list at the
# bottom where a key has several values. One key per shape, then all of them
# in one body beside shallow and replaced members.
def deep(first, group, values=("v",)):
    key = chain(first, group, MAX_STEPS).encode()
    return b"&".join(key + b"=" + value.encode() for value in values)


DEEPEST = {
    "objects": (deep("a", "[]"), MAX_STEPS),
    "arrays": (deep("a", "[0]", [""]), MAX_STEPS),
    "alternating": (AT_THE_LIMIT["alternating"].encode() + b"=v", MAX_STEPS),
    "list leaf": (deep("a", "[x]", "123"), 1 + MAX_STEPS),
    "list leaf in arrays": (deep("a", "[1]", "123"), 1 + MAX_STEPS),
    "all at once": (b"&".join([b"p=1", b"q[r]=2", deep("o", "[]"), deep("a", "[0]", [""]), deep("l", "[2]", "xy"),
                               deep("r", "[k]"), b"r=replaced"]), 1 + MAX_STEPS),
}


def depth_of(value):
    """Containers from `value` down to its deepest leaf."""
    if isinstance(value, dict):
        return 1 + max(map(depth_of, value.values()), default=0)
    if isinstance(value, (list, tuple)):
        return 1 + max(map(depth_of, value), default=0)
    return 0


def frame_depth():
    depth, frame = 0, sys._getframe(1)
    while frame is not None:
        depth, frame = depth + 1, frame.f_back
    return depth


def called_at_depth(depth, work):
    """`work()`, called with `depth` Python frames beneath it."""
    if frame_depth() < depth:
        return called_at_depth(depth, work)
    return work()


def on_fresh_thread(work):
    """`work()` on a new thread, whose stack of frames starts empty, with
    the interpreter's default recursion limit."""
    return on_new_thread(work, recursion_limit=1000)


# Each walk of a result, checked against `same`, an equal result made
# separately (so that no comparison is cut short by identity).
WALKS = {
    "json.dumps": lambda result, same: json.loads(json.dumps(result[1])) == same[1],
    "json.dumps indented": lambda result, same: json.loads(json.dumps(result[1], indent=1)) == same[1],
    "repr": lambda result, same: eval(repr(result)) == same,
    "==": lambda result, same: result == same and not result != same,
    "copy.deepcopy": lambda result, same: copy.deepcopy(result) == same,
    "pickle.dumps": lambda result, same: all(
        pickle.loads(pickle.dumps(result, protocol)) == same for protocol in range(pickle.HIGHEST_PROTOCOL + 1)
    ),
}


@pytest.mark.parametrize("walk", WALKS.values(), ids=WALKS.keys())
@pytest.mark.parametrize(("body", "depth"), DEEPEST.values(), ids=DEEPEST.keys())
def test_deepest_results_survive_recursive_walks_from_deep_in_a_stack(body, depth, walk):
    result, same = quillform.parse(body, True), quillform.parse(body, True)
    assert depth_of(result[1]) == depth
    assert on_fresh_thread(lambda: called_at_depth(200, lambda: walk(result, same)))


# Random keys near the limit, from a vocabulary that makes steps in every
# way and some text that makes none.
KEY_PARTS = st.sampled_from(["[]", "[0]", "[x]", "[12]", "]", "x", "[a]b", "%5B%5D", "%5B0%5D"])


@settings(max_examples=examples(300), deadline=None)
@given(st.lists(st.tuples(st.lists(KEY_PARTS, min_size=MAX_STEPS - 8, max_size=MAX_STEPS + 4).map("".join),
                          st.sampled_from(["", "[", "[q"])), min_size=1, max_size=3))
def test_refused_exactly_when_a_key_has_more_steps(keys):
    body = "&".join(f"k{head}{tail}={i}" for i, (head, tail) in enumerate(keys)).encode()
    grouped = quillform.parse(body, False)[0]
    too_deep = [key for key in grouped if len(nesting_model.key_path(key)) > MAX_STEPS]
    if too_deep:
        with pytest.raises(ValueError) as refused:
            nested_of(body)
        assert str(refused.value) == refusal(too_deep[0])
    else:
        assert_same(nested_of(body), nesting_model.nested(grouped))
