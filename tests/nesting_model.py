"""A small pure-Python model of the nesting rules, written for the tests.

It turns a ``grouped`` dict (key -> list of decoded values) into the
``nested`` dict that ``quillform.parse`` returns with ``build_json`` true.
It is written for clarity, not speed: plain recursion, Python containers.
"""

import re

# The Unicode White_Space property: exactly these 25 code points.
WHITE_SPACE = (
    "\t\n\x0b\x0c\r \x85\xa0\u1680"
    + "".join(chr(c) for c in range(0x2000, 0x200B))
    + "\u2028\u2029\u202f\u205f\u3000"
)

MAX_INDEX = 2**64 - 1

_BRACKET_GROUP = re.compile(r"\[([^\]]*)\]")
_DIGITS = re.compile(r"[0-9]+")


def key_path(key):
    """The steps of ``key``: ``str`` for a Key step, ``int`` for an Index."""
    first = key.find("[")
    if first < 0:
        return [key]
    steps = [key[:first]]
    for group in _BRACKET_GROUP.finditer(key, first):
        content = group.group(1)
        if _DIGITS.fullmatch(content) and int(content) <= MAX_INDEX:
            steps.append(int(content))
        else:
            steps.append(content)
    return steps


def leaf(values):
    if len(values) == 1:
        return values[0].strip(WHITE_SPACE)
    return list(values)


def insert(root, path, value):
    # The current node is always holder[slot], so that it can be replaced
    # in place in its parent.
    holder, slot = [root], 0
    for position, step in enumerate(path):
        last = position == len(path) - 1
        node = holder[slot]
        if isinstance(step, int):
            if not isinstance(node, list):
                node = holder[slot] = []
            if len(node) <= step:
                node.extend([None] * (step + 1 - len(node)))
        else:
            if not isinstance(node, dict):
                node = holder[slot] = {}
            if not last and step not in node:
                node[step] = None
        if last:
            node[step] = value
        else:
            holder, slot = node, step


def finalize(value):
    if value == "":
        return None
    if isinstance(value, list):
        return [None if element == "" else element for element in value]
    if isinstance(value, dict):
        return {key: finalize(member) for key, member in value.items()}
    return value


def nested(grouped):
    root = {}
    for key, values in grouped.items():
        insert(root, key_path(key), leaf(values))
    return finalize(root)
