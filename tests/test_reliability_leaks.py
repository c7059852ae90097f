"""Many calls leave nothing behind.

Thousands of calls on random bodies, successful and refused alike, must not
grow the interpreter's traced memory (which includes the native core's
allocations), the process's resident memory or the number of gc-tracked
objects, and must leave the reference counts of their arguments as they were.
"""

import gc
import os
import random
import sys
import tracemalloc

import pytest

from quillform import parse

ALPHABET = b"ab[]0123=&%+;?\xc3\xa9\xff\xe2\x82 "
ESCAPES = [b"%41", b"%5B", b"%5D", b"%26", b"%3D", b"%C3%A9", b"%FF", b"%E2%82%AC", b"%2", b"%zz"]


def random_body(rng):
    pieces = []
    for _ in range(rng.randrange(0, 24)):
        if rng.random() < 0.2:
            pieces.append(rng.choice(ESCAPES))
        else:
            pieces.append(bytes(rng.choice(ALPHABET) for _ in range(rng.randrange(1, 6))))
    return b"".join(pieces)


class BytesSubclass(bytes):
    pass


class RefusedTruth:
    def __bool__(self):
        raise RuntimeError("no truth")


RNG = random.Random(20261218)
BODIES = [random_body(RNG) for _ in range(1000)]
# Large bodies make a leaked native map show in the resident memory.
BIG_BODIES = [b"&".join(b"key%d[%d]=value+%d" % (i, i % 7, i) for i in range(n)) for n in (2000, 5000)]
REFUSED = [
    ((), {}),
    (("text", False), {}),
    ((bytearray(b"a=1"), False), {}),
    ((b"a=1", 1), {}),
    ((b"a=1", RefusedTruth()), {}),
    ((b"a=1", False, None), {}),
    ((b"a=1",), {"build_json": False, "extra": 1}),
    ((), {"body": b"a=1"}),
    ((b"a[99999999999]=1&b=2", True), {}),
]


def one_round():
    for flag in (False, True):
        for body in BODIES:
            parse(body, flag)
        for body in BIG_BODIES * 5:
            parse(body, flag)
        parse(body=BytesSubclass(b"a[b]=1&a=2"), build_json=flag)
    for args, kwargs in REFUSED:
        try:
            parse(*args, **kwargs)
        except (TypeError, ValueError):
            pass
        else:
            raise AssertionError(f"parse{args!r} was not refused")


def resident_bytes():
    """The resident memory, or None where it tells nothing: off Linux, under
    AddressSanitizer, which keeps freed memory in quarantine, and under an
    emulator (CI's arm64 suite says so in QUILLFORM_TESTS_EMULATED), whose
    code translated as the tests go is resident too."""
    if os.environ.get("QUILLFORM_TESTS_EMULATED"):
        return None
    try:
        with open("/proc/self/statm") as statm:
            pages = int(statm.read().split()[1])
        with open("/proc/self/maps") as maps:
            if "asan" in maps.read():
                return None
    except OSError:
        return None
    import resource

    return pages * resource.getpagesize()


def test_many_calls_keep_memory_and_objects_flat():
    one_round()  # warm up freelists, caches and the exception type
    gc.collect()
    # Resident memory and objects first: tracemalloc's own tables would grow
    # the resident memory.
    rss_before = resident_bytes()
    objects_before = len(gc.get_objects())
    for _ in range(3):
        one_round()
    gc.collect()
    objects_growth = len(gc.get_objects()) - objects_before
    rss_growth = None if rss_before is None else resident_bytes() - rss_before
    tracemalloc.start()
    try:
        traced_before = tracemalloc.get_traced_memory()[0]
        for _ in range(3):
            one_round()
        gc.collect()
        traced_growth = tracemalloc.get_traced_memory()[0] - traced_before
    finally:
        tracemalloc.stop()
    # About 6,000 calls a round: one leaked byte a call would show.
    assert traced_growth < 4096, traced_growth
    assert objects_growth <= 0, objects_growth
    if rss_growth is not None:
        # Each round builds 20 maps and trees of hundreds of KiB from the big
        # bodies, so a map or tree that is not released shows; the margin is
        # for the allocators' own bookkeeping.
        assert rss_growth < 2 * 1024 * 1024, rss_growth


def test_arguments_keep_their_reference_counts():
    body = b"a[0]=1&a[1]=2&b=%C3%A9"
    subclassed = BytesSubclass(body)
    refused_body = "".join(["te", "xt"])  # an object of its own, not a shared constant
    refused_flag = RefusedTruth()
    objects = [body, subclassed, refused_body, refused_flag]
    counts = [sys.getrefcount(obj) for obj in objects]
    for _ in range(1000):
        for flag in (False, True):
            parse(body, flag)
            parse(build_json=flag, body=subclassed)
        for refused in (lambda: parse(refused_body, False), lambda: parse(body, refused_flag)):
            with pytest.raises(TypeError):
                refused()
    del refused
    assert [sys.getrefcount(obj) for obj in objects] == counts
