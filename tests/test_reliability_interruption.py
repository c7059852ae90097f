"""A long call can be interrupted: SIGINT sent while parse works on a large
body runs the signal handler within moments, the call ends with the
handler's exception, and nothing it built survives.

The child interpreter builds a body that takes many seconds to nest (keys
of 64 steps), says when it starts the call, and the test sends SIGINT a
while later: early on the signal meets the splitting and grouping, later the
native tree or its conversion. The handler notes the time and raises
KeyboardInterrupt, as the default one does.
"""

import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent(
    r"""
    import gc, signal, sys, time
    import quillform

    body = b"&".join(b"k%d" % i + b"[a]" * 63 + b"=v" for i in range(200_000))
    handled = []

    def handler(signum, frame):
        handled.append(time.monotonic())
        raise KeyboardInterrupt

    signal.signal(signal.SIGINT, handler)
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
