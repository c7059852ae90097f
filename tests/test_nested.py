"""The nested output: insertion, leaf values, finalization, depth, padding."""

import tracemalloc

import pytest
from hypothesis import given, settings, strategies as st
from example_counts import examples

import nesting_model
import quillform
from nested_helpers import assert_same, encoded, nested_of, on_new_thread

# The padding limit documented in the README.
PADDING_LIMIT = 2**17


# Rows of (body, nested). The trees of the insertion rules need no
# finalization, except where a comment says so.
INSERTION = [
    (b"a=1", {"a": "1"}),
    (b"x=%20%20v%20%20", {"x": "v"}),
    (b"x=%09v%C2%A0", {"x": "v"}),
    (b"x=%20%20v%20%20&x=w", {"x": ["  v  ", "w"]}),
    (b"x=++v++&x=w", {"x": ["  v  ", "w"]}),
    (b"x=%20%20", {"x": None}),  # trimmed to '', which finalization makes None
    (b"a[]=1", {"a": {"": "1"}}),
    (b"a[]=1&a[]=2", {"a": {"": ["1", "2"]}}),
    (b"a[0]=x&a[2]=y", {"a": ["x", None, "y"]}),
    (b"a[2]=y&a[0]=x", {"a": ["x", None, "y"]}),
    (b"a[3]=z", {"a": [None, None, None, "z"]}),
    (b"a[5]=x", {"a": [None] * 5 + ["x"]}),
    (b"a[1][0]=q", {"a": [None, ["q"]]}),
    (b"a[b]=1&a=2", {"a": "2"}),
    (b"a=2&a[b]=1", {"a": {"b": "1"}}),
    (b"a=1&a[b]=2&a=3", {"a": {"b": "2"}}),
    (b"a=1&b=2&a[x]=3", {"a": {"x": "3"}, "b": "2"}),
    (b"a[b]=1&c=2&a[b]=3", {"a": {"b": ["1", "3"]}, "c": "2"}),
    (b"a[0]=x&a[b]=y", {"a": {"b": "y"}}),
    (b"a[b]=y&a[0]=x", {"a": ["x"]}),
    (b"a=1&a[0]=2", {"a": ["2"]}),
    (b"a[0]=1&a[0]=2", {"a": [["1", "2"]]}),
    (b"a[b]=1&a[b]=2", {"a": {"b": ["1", "2"]}}),
    (b"a[0]=1&a[0][0]=2", {"a": [["2"]]}),
    (b"a[b][c]=2&a[b]=1", {"a": {"b": "1"}}),
    (b"a[b]=1&a[b][c]=2", {"a": {"b": {"c": "2"}}}),
    (b"p[0][n]=x&p[0][m]=y&p[1][n]=z", {"p": [{"n": "x", "m": "y"}, {"n": "z"}]}),
    (b"[x]=1", {"": {"x": "1"}}),
    (b"[]=1", {"": {"": "1"}}),
    (b"=1", {"": "1"}),
    (b"a[b]c=1", {"a": {"b": "1"}}),
    (b"a[b=1", {"a": "1"}),
    (b"a][b]=1", {"a]": {"b": "1"}}),
    (b"a[01]=1", {"a": [None, "1"]}),
    (b"a[01]=1&a[1]=2", {"a": [None, "2"]}),
    (b"a[b]=1&a%5Bb%5D=2", {"a": {"b": ["1", "2"]}}),
    (b"a[18446744073709551616]=1", {"a": {"18446744073709551616": "1"}}),
    (b"a[%201]=1", {"a": {" 1": "1"}}),
    (b"a[+1]=1", {"a": {" 1": "1"}}),
    (b"", {}),
    # A replaced member keeps its first position; a[B] and a[b] differ.
    (b"k=1&a=2&k[x]=3&a[B]=4&a[b]=5", {"k": {"x": "3"}, "a": {"B": "4", "b": "5"}}),
    # An index step extends an existing array, a leaf array included.
    (b"a=1&a=2&a[3]=x", {"a": ["1", "2", None, "x"]}),
    (b"a[0][0]=1&a[0][1]=2&a[1]=3", {"a": [["1", "2"], "3"]}),
    # An unclosed bracket names the same member as the plain key.
    (b"a[=1&a=2", {"a": "2"}),
    (b"a=2&a[=1", {"a": "1"}),
    # Keys that repeat the key before them up to its last group: a Key
    # there goes beside the previous leaf; anything else is a path of its own.
    (b"a[b][c]=1&a[b][]=2&a[b][d]z=3", {"a": {"b": {"c": "1", "": "2", "d": "3"}}}),
    (b"a[0][x]=1&a[0][1]=2", {"a": [[None, "2"]]}),
    (b"a[x]=1&a[y]=2&a[0z]=3", {"a": {"x": "1", "y": "2", "0z": "3"}}),
    (b"a[b][c]=1&a[b][d][e]=2&a[b][f]x[g]=3",
     {"a": {"b": {"c": "1", "d": {"e": "2"}, "f": {"g": "3"}}}}),
    (b"a[b][c]=1&a[b][d=2", {"a": {"b": "2"}}),
    (b"a[b][0]=1&a[b][c]=2", {"a": {"b": {"c": "2"}}}),
    (b"a[b][c]=1&a[b]%5Bd%5D=2&a[bb][c]=3", {"a": {"b": {"c": "1", "d": "2"}, "bb": {"c": "3"}}}),
    # The next row of a table, "[n][k]" after "[m][j]" with the bytes before
    # n the same: a row made, met again, padded, spelled with leading zeros,
    # taking the place of a String; its fields met again under another
    # spelling, or after text that ends their key; indexes too long to be
    # taken at once, and groups that are not the last two.
    (b"a[0][x]=1&a[1][y]=2&a[3][z]=3", {"a": [{"x": "1"}, {"y": "2"}, None, {"z": "3"}]}),
    (b"a[0][x]=1&a[1][x]=2&a[0][y]=3&a[0][x]=4", {"a": [{"x": ["1", "4"], "y": "3"}, {"x": "2"}]}),
    (b"a[0][x]=1&a[01][y]=2&a[1][y]=3&a[1][x]=4", {"a": [{"x": "1"}, {"y": "3", "x": "4"}]}),
    (b"a[00][x]=1&b=2&a[0][y]=3&a[0][x]=4", {"a": [{"x": "4", "y": "3"}], "b": "2"}),
    (b"a[0][x]=1&a[1]=s&a[0][y]=2&a[1][z]=3", {"a": [{"x": "1", "y": "2"}, {"z": "3"}]}),
    (b"a[0][x]=1&a[1][y]z=2&a[1][y]=3", {"a": [{"x": "1"}, {"y": "3"}]}),
    (b"a[0][x]z=1&a[0][x]=2&a[1][x]y=3&a[1][x]=4", {"a": [{"x": "2"}, {"x": "4"}]}),
    (b"a[0][x]=1&a[00000000000000000001][y]=2&a[0000000000000000002][z]=3",
     {"a": [{"x": "1"}, {"y": "2"}, {"z": "3"}]}),
    (b"a[0][x]=1&a[1][2]=2&a[2]x[y]=3&a[3][y][z]=4&a[4][y]=5",
     {"a": [{"x": "1"}, [None, None, "2"], {"y": "3"}, {"y": {"z": "4"}}, {"y": "5"}]}),
    (b"t[a][0][x]=1&t[a][1][x]=2&t[b][0][x]=3&t[a][2][x]=4",
     {"t": {"a": [{"x": "1"}, {"x": "2"}, {"x": "4"}], "b": [{"x": "3"}]}}),
    (b"a[0]1][x]=1&a[0]2][x]=2", {"a": [{"x": "2"}]}),
    # Plain keys past the size at which a map is indexed, then paths that
    # enter, replace and extend their members.
    ("&".join(f"k{i}={i}" for i in range(20)).encode() + b"&k3[x]=y&k19[0]=z&k0[=w&n=1",
     {**{f"k{i}": str(i) for i in range(20)}, "k3": {"x": "y"}, "k19": ["z"], "k0": "w", "n": "1"}),
]


@pytest.mark.parametrize(("body", "expected"), INSERTION)
def test_insertion(body, expected):
    assert_same(nested_of(body), expected)


FINALIZATION = [
    (b"", {}),
    (b"a=", {"a": None}),
    (b"a=+", {"a": None}),
    (b"a=x&b=", {"a": "x", "b": None}),
    (b"a=&a=x", {"a": [None, "x"]}),
    (b"a=&a=", {"a": [None, None]}),
    (b"a=+&a=x", {"a": [" ", "x"]}),
    (b"a[0]=&a[1]=x", {"a": [None, "x"]}),
    (b"a[1]=x", {"a": [None, "x"]}),
    (b"a[b][0]=", {"a": {"b": [None]}}),
    (b"a[b][c]=", {"a": {"b": {"c": None}}}),
    (b"a[0][b]=", {"a": [{"b": ""}]}),
    (b"a[0][0]=", {"a": [[""]]}),
    (b"a[x][0][y]=", {"a": {"x": [{"y": ""}]}}),
    (b"a[0][b]=&a[0][c]=y", {"a": [{"b": "", "c": "y"}]}),
    (b"a[0]=&a[0]=", {"a": [["", ""]]}),
    (b"b=0&a=1&b[x]=", {"b": {"x": None}, "a": "1"}),
]


@pytest.mark.parametrize(("body", "expected"), FINALIZATION)
def test_finalization(body, expected):
    assert_same(nested_of(body), expected)


def test_grouped_keeps_raw_values():
    grouped, nested = quillform.parse(b"a=+&b=&b=+", True)
    assert grouped == {"a": [" "], "b": ["", " "]}
    assert nested == {"a": None, "b": [None, " "]}


TRIMMED = [chr(c) for c in [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000]]
KEPT = [chr(c) for c in [*range(0x1C, 0x20), 0x180E, 0x200B, 0xFEFF]]


def test_white_space_set_is_the_models():
    assert len(TRIMMED) == 25
    assert "".join(TRIMMED) == nesting_model.WHITE_SPACE


@pytest.mark.parametrize("char", TRIMMED, ids=lambda c: f"U+{ord(c):04X}")
def test_white_space_is_trimmed_from_a_single_value(char):
    body = b"x=" + encoded(char * 2 + "v" + char + "w" + char * 2)
    assert nested_of(body) == {"x": "v" + char + "w"}
    # Items of a multi-valued key keep it.
    assert nested_of(body + b"&x=") == {"x": [char * 2 + "v" + char + "w" + char * 2, None]}


@pytest.mark.parametrize("char", KEPT, ids=lambda c: f"U+{ord(c):04X}")
def test_other_characters_are_kept(char):
    body = b"x=" + encoded(char + " v " + char)
    assert nested_of(body) == {"x": char + " v " + char}


def test_value_of_white_space_only_becomes_none():
    assert nested_of(b"x=" + encoded("".join(TRIMMED))) == {"x": None}


def test_trimming_stops_at_a_character_sharing_a_lead_byte():
    # U+00A1, U+200B and U+3001 begin like members of the set.
    for char in ["\u00a1", "\u200b", "\u3001", "\u1681", "\u2030"]:
        body = b"x=" + encoded("\u3000" + char + "\u00a0")
        assert nested_of(body) == {"x": char}


# A bracket-heavy vocabulary, so that random bodies collide on paths,
# replace nodes of every kind and leave brackets unpaired.
KEY_PARTS = st.sampled_from(
    ["a", "b", "", "[", "]", "[]", "[0]", "[1]", "[2]", "[01]", "[a]", "[b]", "[[a]",
     "%5B", "%5D", "0", "+", "%20", "x", "\u00e9", "[18446744073709551616]", "[-1]"]
)
VALUE_PARTS = st.sampled_from(
    ["", "x", "y", "+", "%20", "%09", "%C2%A0", "%E3%80%80", "%E2%80%8B", "%EF%BB%BF", "%1C", "a+b"]
)
PAIRS = st.tuples(st.lists(KEY_PARTS, max_size=6).map("".join),
                  st.one_of(st.none(), st.lists(VALUE_PARTS, max_size=3).map("".join)))


def body_of(pairs):
    return "&".join(key if value is None else f"{key}={value}" for key, value in pairs).encode()


@settings(max_examples=examples(800), deadline=None)
@given(st.lists(PAIRS, max_size=12))
def test_nesting_agrees_with_the_model(pairs):
    grouped, nested = quillform.parse(body_of(pairs), True)
    assert_same(nested, nesting_model.nested(grouped))


# Tables: rows and fields in the order a form sends them, with every
# variation of a row key, so that keys beside the one before and the next
# rows meet rows again, repeat fields under other spellings, and pad.
TABLE_KEYS = st.tuples(
    st.sampled_from(["t", "t[x]", "u"]),
    st.sampled_from(["0", "1", "2", "00", "01", "3", "12"]),
    st.sampled_from(["][", "][", "]x[", "]", "]1]["]),
    st.sampled_from(["a", "b", "", "1", "a[", "[b"]),
    st.sampled_from(["]", "]", "]x", "]]", "", "][c]"]),
).map(lambda parts: "{}[{}{}{}{}".format(*parts))


@settings(max_examples=examples(400), deadline=None)
@given(st.lists(st.tuples(TABLE_KEYS, st.sampled_from(["", "x", "+y"])), max_size=30))
def test_tables_agree_with_the_model(pairs):
    grouped, nested = quillform.parse(body_of(pairs), True)
    assert_same(nested, nesting_model.nested(grouped))


# The deepest trees that a body can ask for (keys of 64 steps, the nesting
# limit); deeper trees are built and released natively, where the core's
# passes run without a stack frame per level (tests/native).
LIMIT_CHAIN = b"[]" * 63


def empty_key_chain(leaf):
    """The tree of a + LIMIT_CHAIN holding `leaf`."""
    for _ in range(63):
        leaf = {"": leaf}
    return {"a": leaf}


def on_small_stack(work):
    """Runs ``work`` on a thread with a 512 KiB stack and returns its result."""
    return on_new_thread(work, stack_size=512 * 1024)


@pytest.mark.parametrize(
    ("body", "expected"),
    [
        # A deep subtree replaced by a later entry is released during insertion.
        (b"a" + LIMIT_CHAIN + b"=1&a=2", {"a": "2"}),
        (b"a" + b"[0]" * 63 + b"=1&a[b]=2", {"a": {"b": "2"}}),
        # The same through keys that differ but give one path.
        (b"a" + LIMIT_CHAIN + b"x=1&a[x=2&a" + LIMIT_CHAIN + b"y=3", empty_key_chain("3")),
    ],
    ids=["object chain", "array chain", "replaced and rebuilt"],
)
def test_deep_subtree_replaced_on_a_small_stack(body, expected):
    assert_same(on_small_stack(lambda: nested_of(body)), expected)


@pytest.mark.parametrize("later", [b"y[99999999999]=1", b"y" + LIMIT_CHAIN + b"[]=1"], ids=["padding", "nesting"])
def test_deep_tree_released_when_the_call_is_refused(later):
    body = b"x" + LIMIT_CHAIN + b"=1&" + later
    with pytest.raises(ValueError, match=r"key 'y\["):
        on_small_stack(lambda: nested_of(body))


# Bodies whose native tree could cost more than their result: chains that
# later keys replace (a[][]...[]S then a[S, which give the same path), and
# chains that are all kept. The native structures of a call, the traced peak
# less what the result keeps, stay within half the result or 16 bytes per
# body byte: replaced subtrees' memory is used again, and the tree is
# released as it is converted.
TREE_HEAVY = {
    "replaced chains": b"&".join(b"a%s%d=v&a[%d=v" % (LIMIT_CHAIN, i, i) for i in range(3000)),
    "kept object chains": b"&".join(b"k%d%s=v" % (i, LIMIT_CHAIN) for i in range(3000)),
    "kept array chains": b"&".join(b"k%d%s=v" % (i, b"[0]" * 63) for i in range(3000)),
    "short chains": b"&".join(b"k%d[][][]=v" % i for i in range(30000)),
}


@pytest.mark.parametrize("body", TREE_HEAVY.values(), ids=TREE_HEAVY.keys())
def test_native_memory_at_the_peak_stays_below_the_result(body):
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        tracemalloc.reset_peak()
        result = quillform.parse(body, True)
        kept, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    kept -= before
    assert peak - before - kept <= max(kept / 2, 16 * len(body))
    del result


@pytest.mark.parametrize("index", [99999999999, 18446744073709551615, PADDING_LIMIT + 1])
def test_huge_index_is_refused(index):
    key = f"a[{index}]"
    message = (f"index {index} of key '{key}' would pad arrays beyond the limit of "
               f"{PADDING_LIMIT} null elements per call")
    with pytest.raises(ValueError) as refused:
        quillform.parse(key.encode() + b"=1", True)
    assert str(refused.value) == message
    # Without build_json nothing is nested, so nothing is refused.
    assert quillform.parse(key.encode() + b"=1", False)[0] == {key: ["1"]}


def test_refusal_comes_before_allocation():
    tracemalloc.start()
    try:
        for body in [b"a[99999999999]=1", b"a[18446744073709551615]=1", b"a[0]=1&a[1]=1&a[99999999999]=1"]:
            tracemalloc.reset_peak()
            with pytest.raises(ValueError):
                quillform.parse(body, True)
            assert tracemalloc.get_traced_memory()[1] < 1 << 20
    finally:
        tracemalloc.stop()


def test_padding_limit_is_exact():
    assert len(nested_of(b"a[4711]=x")["a"]) == 4712
    nested = nested_of(f"a[{PADDING_LIMIT}]=x".encode())
    assert len(nested["a"]) == PADDING_LIMIT + 1
    assert nested["a"][-1] == "x" and nested["a"][:-1] == [None] * PADDING_LIMIT


def test_padding_limit_holds_for_the_call_as_a_whole():
    half = PADDING_LIMIT // 2
    # Two arrays of half the limit each fill it exactly; one gap more is refused.
    assert [len(v) for v in nested_of(f"a[{half}]=1&b[{half}]=1".encode()).values()] == [half + 1] * 2
    with pytest.raises(ValueError, match=rf"of key 'c\[1\]' .* limit of {PADDING_LIMIT} "):
        nested_of(f"a[{half}]=1&b[{half}]=1&c[1]=1".encode())
    # A replaced array's padding stays spent.
    with pytest.raises(ValueError, match=r"of key 'a\[0100000\]'"):
        nested_of(b"a[100000]=1&a[x]=2&a[0100000]=3")


def test_dense_indexes_spend_no_padding():
    count = PADDING_LIMIT + 10
    body = "&".join(f"a[{i}]={i}" for i in range(count)).encode()
    assert nested_of(body)["a"] == [str(i) for i in range(count)]


def test_long_key_is_cut_short_in_the_message():
    key = "\u00e9" * 1000 + "[99999999999]"
    with pytest.raises(ValueError) as refused:
        nested_of(encoded(key) + b"=1")
    message = str(refused.value)
    assert "(cut short)" in message and len(message) < 400
    assert "'" + "\u00e9" * 100 + "'" in message
