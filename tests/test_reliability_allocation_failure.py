"""Refused allocations: every allocation of a call, refused in turn.

The interpreter's allocation-failure hook (`_testcapi.set_nomemory`) refuses
allocation number n of the interpreter's allocator, and with it every later
one, or only that one. The native core allocates through the same allocator,
so the sweep reaches its allocations too. At every n the call must either
return the right result or raise MemoryError, the interpreter's own, with
nothing reported as unraisable; nothing may crash or leak, and parse must
work normally afterwards.

The sweep runs in a child interpreter: the hook refuses memory to everything
in the process, pytest included.
"""

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("_testcapi")

SWEEP = textwrap.dedent(
    r"""
    import gc, re, sys, tracemalloc
    import _testcapi
    import quillform

    # A refusal is raised, not reported. (The message of a refused argument
    # may still report a str() that fails for want of memory.) The hook
    # only sets a flag: it runs while memory is refused.
    reported = [False]

    def unraisable(report):
        reported[0] = True

    sys.unraisablehook = unraisable

    # The last body is swept in full twice only: its calls make thousands of
    # allocations each.
    CALLS = [((body, flag), {}) for body in BODIES[:-1] for flag in (False, True)] + [
        ((), {"body": BODIES[1], "build_json": True}),
        ((), {"build_json": False, "body": BODIES[1]}),
        # Calls whose right result is an exception: refused arguments and an
        # index beyond the padding limit.
        (("text", False), {}),
        ((BODIES[1], 1), {}),
        ((b"a[99999999999]=1&b=2", True), {}),
    ]

    def refusal(error):
        # Short of memory for a type's name, a refusal reads
        # "<failed to extract type name>" in its place.
        return type(error), re.sub(r"'[^']*' object is not", "'?' object is not", str(error))

    def call(args, kwargs):
        try:
            return quillform.parse(*args, **kwargs)
        except (TypeError, ValueError) as error:
            return refusal(error)

    def accepted(args, kwargs):
        arguments = dict(zip(("body", "build_json"), args), **kwargs)
        return type(arguments["body"]) is bytes and type(arguments["build_json"]) is bool

    def attempt(args, kwargs, start, stop):
        reported[0] = False
        _testcapi.set_nomemory(start, stop)
        try:
            result = quillform.parse(*args, **kwargs)
        except BaseException as error:
            _testcapi.remove_mem_hooks()
            assert not (reported[0] and accepted(args, kwargs)), (args, kwargs, start, stop)
            if isinstance(error, MemoryError):
                return "MemoryError", None
            if isinstance(error, (TypeError, ValueError)):
                return "result", refusal(error)
            raise AssertionError(f"unexpected {type(error).__name__}: {error}") from error
        _testcapi.remove_mem_hooks()
        return "result", result

    def sweep(args, kwargs, expected):
        outcomes = {"result": 0, "MemoryError": 0}
        # Refuse allocation n and every later one, until the call no longer
        # reaches n: then every allocation of the call has been refused once.
        start = 0
        while True:
            outcome, result = attempt(args, kwargs, start, 0)
            outcomes[outcome] += 1
            if outcome == "result":
                assert result == expected, (args, kwargs, start, result)
                break
            start += 1
        allocations = start
        # Refuse only allocation n: the call goes on past it, so the later
        # failure paths (objects made after a refusal) run too.
        for start in range(allocations + 3):
            outcome, result = attempt(args, kwargs, start, start + 1)
            outcomes[outcome] += 1
            if outcome == "result":
                assert result == expected, (args, kwargs, start, result)
        return allocations, outcomes

    expected = [call(args, kwargs) for args, kwargs in CALLS]

    LARGE_CALLS = [((BODIES[-1], flag), {}) for flag in (False, True)]
    large_expected = [call(args, kwargs) for args, kwargs in LARGE_CALLS]

    def sweep_all(calls=CALLS, results=expected):
        report = []
        for (args, kwargs), result in zip(calls, results):
            report.append(sweep(args, kwargs, result))
        return report

    # The first sweeps make what is made once per process (the exception
    # type, interned names) and fill the interpreter's caches and free
    # lists, which refusals leave in varied states and which grow in steps
    # for a while. After them, traced memory is measured over equal windows
    # of sweeps: a leak grows every window alike, a cache's late step only one.
    refcounts = [sys.getrefcount(body) for body in BODIES]
    report = sweep_all() + sweep_all(LARGE_CALLS, large_expected)
    for _ in range(WARM_UP_SWEEPS):
        sweep_all()
    gc.collect()
    tracemalloc.start()
    window_growth = []
    objects_before = len(gc.get_objects())
    for _ in range(WINDOWS):
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(SWEEPS_PER_WINDOW):
            sweep_all()
        gc.collect()
        window_growth.append(tracemalloc.get_traced_memory()[0] - before)
    before = tracemalloc.get_traced_memory()[0]
    sweep_all(LARGE_CALLS, large_expected)
    gc.collect()
    large_growth = tracemalloc.get_traced_memory()[0] - before
    objects_growth = len(gc.get_objects()) - objects_before
    tracemalloc.stop()

    assert [sys.getrefcount(body) for body in BODIES] == refcounts
    # Afterwards parse works as ever.
    for (args, kwargs), result in zip(CALLS + LARGE_CALLS, expected + large_expected):
        assert call(args, kwargs) == result
    print(repr({"report": report, "window_growth": window_growth, "large_growth": large_growth,
                "objects_growth": objects_growth}))
    """
)

BODIES = [
    b"",
    b"a=1&b=%C3%A9&a=x+y&%FF=2&c",
    b"pets[0][name]=Rex&pets[1][name]=Tom&pets[1][age]=&tags[]=x&tags[]=y",
    b"a=1&a[b]=2&a=3&x[y][0][z]=+w+&x[y][0][z]=&%5Bk%5D=v&q[2]=",
    b"k%41=" + b"\xe2\x82" * 20 + b"&" + b"v=" + b"%25" * 30,
    # Long texts decoded into strs of their own: an ASCII one, which both
    # results share, and after ASCII a Latin-1 one and a repaired one. A
    # refused str, or a refused cut of one, sends its text where a shorter
    # one goes.
    b"s=" + b"%22a%22+" * 600 + b"&l=" + b"a+b" * 100 + b"caf%C3%A9+" * 500
    + b"&r=" + b"a+b" * 100 + b"a+%FF" * 1000,
    # Large enough that the native side outgrows a call's first chunk of
    # memory and decodes a buffer of its own: those allocations are refused
    # in turn as well.
    b"&".join(b"r[%d][k%d]=v+%d" % (i % 50, i, i) for i in range(200)) + b"&big=" + b"%41+" * 1200,
]


WARM_UP_SWEEPS = 10
WINDOWS = 3
SWEEPS_PER_WINDOW = 20


def sweep_script(bodies, warm_up=WARM_UP_SWEEPS, windows=WINDOWS, sweeps_per_window=SWEEPS_PER_WINDOW):
    """The child's program (the sanitized CI run also runs it under a leak
    checker)."""
    return "BODIES = %r\nWARM_UP_SWEEPS = %d\nWINDOWS = %d\nSWEEPS_PER_WINDOW = %d\n" % (
        bodies, warm_up, windows, sweeps_per_window) + SWEEP


def run_sweep(bodies):
    code = sweep_script(bodies)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    return eval(done.stdout.strip().splitlines()[-1])


def test_every_allocation_refused_in_turn():
    summary = run_sweep(BODIES)
    report = summary["report"]
    # Each call was swept over real allocations, and the refusals ended calls.
    assert all(allocations > 0 for allocations, _ in report[2:])
    assert len(report) == 2 * len(BODIES) + 5
    # The large body's calls make hundreds of allocations, native ones beyond
    # the call's first chunk of memory among them.
    assert all(allocations > 500 for allocations, _ in report[-2:])
    totals = {kind: sum(outcomes[kind] for _, outcomes in report) for kind in report[0][1]}
    assert totals["MemoryError"] > 0
    # Nothing the sweeps made stays behind. A window's 20 sweeps make about
    # 15,000 calls that fail somewhere, so a leak on a path that every sweep
    # takes grows each window by kilobytes, past the caches' noise. The large body's sweep makes
    # about 4,000 such calls. (The fuzz targets check the native side
    # exactly, block by block, and the sanitized CI run checks this sweep
    # with a leak checker.) With PYTHONMALLOC=malloc, as in that run, the
    # interpreter's own reachable bookkeeping grows by a few KiB a window
    # under refusals; the leak checker tells that apart from a leak.
    limit = 16 * 1024 if os.environ.get("PYTHONMALLOC") == "malloc" else 4096
    assert min(summary["window_growth"]) < limit, summary["window_growth"]
    assert summary["large_growth"] < 64 * 1024, summary["large_growth"]
    assert summary["objects_growth"] <= 0, summary["objects_growth"]


RANDOM_FAILURES = textwrap.dedent(
    r"""
    import gc, random, tracemalloc
    import _testcapi
    import quillform

    CALLS = [(body, flag) for body in BODIES for flag in (False, True)]

    def attempt(body, flag, start, stop):
        _testcapi.set_nomemory(start, stop)
        try:
            quillform.parse(body, flag)
        except MemoryError:
            _testcapi.remove_mem_hooks()
            return False
        _testcapi.remove_mem_hooks()
        return True

    # The allocations of each call: refuse n and every later one until the
    # call no longer reaches n.
    allocations = []
    for body, flag in CALLS:
        n = 0
        while not attempt(body, flag, n, 0):
            n += 1
        allocations.append(n)

    rng = random.Random(23)

    def failing_calls(count):
        failed = 0
        while failed < count:
            call = rng.randrange(len(CALLS))
            if allocations[call] == 0:
                continue
            start = rng.randrange(allocations[call])
            # One refusal, a few, or every later allocation.
            stop = rng.choice([start + 1, start + rng.randrange(2, 20), 0])
            failed += not attempt(*CALLS[call], start, stop)

    failing_calls(WARM_UP)
    gc.collect()
    objects_before = len(gc.get_objects())
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    failing_calls(CALLS_MEASURED)
    gc.collect()
    growth = tracemalloc.get_traced_memory()[0] - before
    tracemalloc.stop()
    print(repr({"growth": growth, "objects_growth": len(gc.get_objects()) - objects_before}))
    """
)


def test_calls_failing_at_random_points_leave_nothing_behind():
    code = "BODIES = %r\nWARM_UP = 2000\nCALLS_MEASURED = 10_000\n" % (BODIES,) + RANDOM_FAILURES
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    summary = eval(done.stdout.strip().splitlines()[-1])
    # 10,000 failed calls: one leaked block on any common failure path would
    # show as kilobytes. The margin is that of the sweep's windows.
    limit = 16 * 1024 if os.environ.get("PYTHONMALLOC") == "malloc" else 4096
    assert summary["growth"] < limit, summary
    assert summary["objects_growth"] <= 0, summary
