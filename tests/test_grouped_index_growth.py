"""Grouping across the sizes where the key index changes shape: a handful of
keys are compared one by one, more are hashed, and the index grows."""

import pytest

import quillform


@pytest.mark.parametrize("count", [1, 7, 8, 9, 16, 17, 100, 1000])
def test_keys_repeated_out_of_order_keep_first_position_and_all_values(count):
    keys = [f"k{i}" for i in range(count)]
    # First appearances in order, then every key again in reverse, then the
    # keys again with a prefix of another key in between.
    pairs = [(k, "a") for k in keys] + [(k, "b") for k in reversed(keys)] + [(k, "c") for k in keys[::3]]
    pairs += [("k", "p"), (keys[-1] + "x", "q")]
    body = "&".join(f"{k}={v}" for k, v in pairs).encode()
    grouped, _ = quillform.parse(body, False)
    expected = {k: ["a", "b"] + (["c"] if i % 3 == 0 else []) for i, k in enumerate(keys)}
    expected.setdefault("k", []).append("p")
    expected[keys[-1] + "x"] = ["q"]
    assert grouped == expected
    assert list(grouped) == list(expected)


@pytest.mark.parametrize("count", [8, 9, 40])
def test_nested_objects_of_many_members(count):
    body = "&".join(f"o[m{i}]={i}&o[m{i}]={i}" if i % 5 == 0 else f"o[m{i}]={i}" for i in range(count))
    _, nested = quillform.parse(body.encode(), True)
    expected = {f"m{i}": [str(i), str(i)] if i % 5 == 0 else str(i) for i in range(count)}
    assert nested == {"o": expected}
    assert list(nested["o"]) == list(expected)
