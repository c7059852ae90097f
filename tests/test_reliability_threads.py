"""Concurrent calls: 8 threads calling parse at once get exactly the results
of single-threaded calls."""

import random
import sys
import threading

from quillform import parse

RNG = random.Random(8)
BODIES = [
    b"",
    b"a=1&a=2&b=%C3%A9&c[0]=x&c[2]=y&d[e][f]=+g+&%FF=&k",
    b"&".join(b"k%d[%d][v]=%d" % (i % 97, i % 5, i) for i in range(3000)),
    # As deep as a key may nest.
    b"a" + b"[0]" * 63 + b"=deep",
    bytes(RNG.randrange(256) for _ in range(20000)),
] + [bytes(RNG.choice(b"ab[]0=&%+\xc3\xa9") for _ in range(RNG.randrange(200))) for _ in range(50)]

THREADS = 8
ROUNDS = 20


def test_eight_threads_agree_with_one():
    calls = [(body, flag) for body in BODIES for flag in (False, True)]
    expected = [parse(body, flag) for body, flag in calls]
    start = threading.Barrier(THREADS)
    mismatches = []
    failures = []

    def worker(seed):
        order = list(range(len(calls)))
        random.Random(seed).shuffle(order)
        try:
            start.wait()
            for _ in range(ROUNDS):
                for i in order:
                    if parse(*calls[i]) != expected[i]:
                        mismatches.append(i)
        except BaseException as error:  # reported below, in the main thread
            failures.append(error)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # hand the interpreter lock over between calls
    try:
        threads = [threading.Thread(target=worker, args=(seed,)) for seed in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert not failures, failures
    assert not mismatches, sorted(set(mismatches))
