"""The keys of `grouped` carry the interpreter's own hash.

A map of many keys hashes each key once and hands that hash to the key's
str, so that the dict does not hash it again: the keys after the first ones
as they are looked up, the first ones when the map starts hashing. A wrong hash would not raise:
the key would just not be found by an equal str. So every key is looked up
through a fresh equal str (which hashes itself), and a fresh str is looked
up through it, under fixed and random hash seeds.
"""

import os
import subprocess
import sys
import textwrap
from urllib.parse import quote_plus

import pytest

import quillform

# More distinct keys than a map tells apart without hashing, so that the
# keys after them are hashed by the index.
FILLER = [f"filler{i}" for i in range(40)]

KEYS = [
    "ab",
    "items[0][name]",
    "k" * 7,
    "k" * 8,
    "k" * 16,
    "x" * 1000,
    "a\x00b",
    "",
    "z",
    "café",
    "ÿÿ",
    "ключ",
    "鍵の名前",
    "emoji 😀",
]


def order_of(keys: list[str], first: bool) -> list[str]:
    return keys + FILLER if first else FILLER + keys


def body_of(keys: list[str], first: bool = False) -> bytes:
    return "&".join(f"{quote_plus(key)}=v" for key in order_of(keys, first) + keys).encode()


def fresh(text: str) -> str:
    """An equal str made anew, whose hash is not yet computed."""
    return text.encode("utf-8").decode("utf-8")


def check_keys(keys: list[str], first: bool = False) -> None:
    grouped, _ = quillform.parse(body_of(keys, first), False)
    assert list(grouped) == order_of(keys, first)
    for key in grouped:
        assert hash(key) == hash(fresh(key)), key
        assert grouped[fresh(key)] == (["v", "v"] if key in keys else ["v"])
        assert {fresh(key): 1}[key] == 1
    # The nested dict's keys, made from the same map.
    _, nested = quillform.parse(body_of(keys, first), True)
    for key in nested:
        assert {fresh(key): 1}[key] == 1


@pytest.mark.parametrize("first", [False, True], ids=["after the filler", "before the filler"])
def test_every_key_hashes_as_its_str(first):
    check_keys(KEYS, first)


@pytest.mark.parametrize("first", [False, True], ids=["after the filler", "before the filler"])
@pytest.mark.parametrize("key", KEYS)
def test_one_key_among_many(key, first):
    check_keys([key], first)


CHILD = textwrap.dedent(
    f"""
    import sys
    sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
    from test_grouped_key_hash import KEYS, check_keys
    check_keys(KEYS)
    check_keys(KEYS, first=True)
    print(hash("seed probe"))
    """
)


@pytest.mark.parametrize("seed", ["0", "1", "4294967295", "random"])
def test_under_each_hash_seed(seed):
    env = dict(os.environ, PYTHONHASHSEED=seed)
    done = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    if seed != "random":
        again = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True)
        assert again.stdout == done.stdout

