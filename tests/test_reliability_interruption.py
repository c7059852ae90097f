"""A long call can be interrupted: SIGINT sent while parse works on a large
body runs the signal handler within moments, the call ends with the
handler's exception, and nothing it built survives.

The child interpreter builds a body that takes many seconds to nest (keys
of 64 steps), says when it starts the call, and the test sends SIGINT a
while later: early on the signal meets the splitting and grouping, later the
native tree or its conversion. The handler notes the time and raises
KeyboardInterrupt, as the default one does.

The call ends soon after the handler, too: what it built is released
without visiting it node by node, and what remains is the interpreter's
deallocation of the objects made so far.
"""

import signal
import statistics
import subprocess
import sys
import textwrap
import time

import pytest


def child_program(keys, rest):
    """A child's program: a body of `keys` keys of 64 steps, a SIGINT handler
    that notes when it ran and raises KeyboardInterrupt, then `rest`."""
    start = textwrap.dedent(
        r"""
        import gc, signal, sys, time, tracemalloc
        import quillform

        body = b"&".join(b"k%d" % i + b"[a]" * 63 + b"=v" for i in range(KEYS))
        handled = []

        def handler(signum, frame):
            handled.append(time.monotonic())
            raise KeyboardInterrupt

        signal.signal(signal.SIGINT, handler)
        """
    ).replace("KEYS", str(keys))
    return start + textwrap.dedent(rest)


CHILD = child_program(200_000,
    r"""
    small = quillform.parse(b"a[b]=1&c=2", True)
    # The first exception through the handler makes what the interpreter
    # keeps of it.
    try:
        signal.raise_signal(signal.SIGINT)
    except KeyboardInterrupt:
        handled.clear()
    gc.collect()
    objects = len(gc.get_objects())
    print("started", flush=True)
    try:
        quillform.parse(body, True)
    except KeyboardInterrupt:
        ended = time.monotonic()
    else:
        print("finished", flush=True)
        sys.exit(0)
    gc.collect()
    assert len(gc.get_objects()) <= objects, (len(gc.get_objects()), objects)
    assert quillform.parse(b"a[b]=1&c=2", True) == small
    print("interrupted", handled[0], ended, flush=True)
    """
)

# The signal's delay after the call starts, in seconds.
DELAYS = [0.05, 0.3, 1.0]
# Generous for a loaded machine; the module checks for signals at least every
# few milliseconds of its work. Ending the call takes longer than seeing the
# signal: what the call built by then is released first.
SEEN_WITHIN = 1.0
ENDED_WITHIN = 5.0


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT")
@pytest.mark.parametrize("delay", DELAYS)
def test_sigint_ends_a_long_nested_parse(delay):
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err[-3000:]
    word, handled, ended = out.split()
    assert word == "interrupted"
    assert float(handled) - sent < SEEN_WITHIN, float(handled) - sent
    assert float(ended) - sent < ENDED_WITHIN, float(ended) - sent


# Rounds of one call each, SIGINT 1 s into the call, then one more under
# tracemalloc. For each round the child reports how long the call had run
# when the handler ran, and how long it took to end after that.
ENDS_CHILD = child_program(100_000,
    r"""
    def interrupted_call():
        handled.clear()
        print("started", flush=True)
        started = time.monotonic()
        try:
            quillform.parse(body, True)
        except KeyboardInterrupt:
            ended = time.monotonic()
            return handled[0] - started, ended - handled[0]
        sys.exit("the call was not interrupted")

    for _ in range(int(sys.argv[1])):
        print("ended", *interrupted_call(), flush=True)
    gc.collect()
    objects = len(gc.get_objects())
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    interrupted_call()
    gc.collect()
    growth = tracemalloc.get_traced_memory()[0] - before
    tracemalloc.stop()
    assert len(gc.get_objects()) <= objects, (len(gc.get_objects()), objects)
    # The interpreter's own caches may keep a few blocks; the call's native
    # structures alone are hundreds of MiB by then.
    assert growth < 1 << 16, growth
    print("released", flush=True)
    """
)
ENDS_ROUNDS = 5


def sanitizer_loaded():
    """Whether AddressSanitizer's runtime is in this process (and so in the
    child): its allocator and quarantine make every release many times
    slower."""
    try:
        with open("/proc/self/maps") as maps:
            return "asan" in maps.read()
    except OSError:
        return False


@pytest.mark.skipif(sys.platform == "win32", reason="sends SIGINT")
def test_sigint_one_second_into_a_long_nested_parse_ends_the_call_at_once():
    """By then the call has built a native tree of millions of nodes; taking
    it apart node by node took a third of the time spent building it. Now
    the median call ends within about a tenth of the time it had run (0.1 s
    here), and on a platform many times slower (emulation), where less is
    built in that second and released as slowly, alike. The bound allows
    twice that, for the kernel's page reclaim on a loaded machine, and still
    fails a release that walks the tree. Under the sanitizer's runtime only
    the release is checked."""
    child = subprocess.Popen([sys.executable, "-c", ENDS_CHILD, str(ENDS_ROUNDS)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    shares = []
    try:
        for round in range(ENDS_ROUNDS + 1):
            assert child.stdout.readline() == "started\n"
            time.sleep(1.0)
            child.send_signal(signal.SIGINT)
            if round < ENDS_ROUNDS:
                word, ran, ended = child.stdout.readline().split()
                assert word == "ended"
                shares.append(float(ended) / float(ran))
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err[-3000:]
    assert out == "released\n"
    if not sanitizer_loaded():
        assert statistics.median(shares) < 0.2, shares
