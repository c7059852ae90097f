"""Refused allocations: every allocation of a call, refused in turn.

The interpreter's allocation-failure hook (`_testcapi.set_nomemory`) refuses
allocation number n of the interpreter's allocator, and with it every later
one, or only that one. The native core allocates through the same allocator,
so the sweep reaches its allocations too. At every n the call must either
return the right result or raise MemoryError or the internal-failure
exception with "PyObject pointer is null"; nothing may crash or leak, and
parse must work normally afterwards.

The sweep runs in a child interpreter: the hook refuses memory to everything
in the process, pytest included.
"""

import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("_testcapi")

SWEEP = textwrap.dedent(
    r"""
    import gc, sys, tracemalloc
    import _testcapi
    import quillform

    # A refused object creation is reported as unraisable before the call
    # fails; those reports are expected here.
    sys.unraisablehook = lambda report: None

    CALLS = [
        ((BODY, FLAG), {}) for BODY in BODIES for FLAG in FLAGS
    ] + [((), {"body": BODIES[1], "build_json": FLAGS[-1]}), ((), {"build_json": False, "body": BODIES[1]})]

    def attempt(args, kwargs, start, stop):
        _testcapi.set_nomemory(start, stop)
        try:
            result = quillform.parse(*args, **kwargs)
        except MemoryError:
            _testcapi.remove_mem_hooks()
            return "MemoryError", None
        except BaseException as error:
            _testcapi.remove_mem_hooks()
            if not isinstance(error, Exception) and str(error) == "PyObject pointer is null":
                return "internal failure", None
            raise AssertionError(f"unexpected {type(error).__name__}: {error}") from error
        _testcapi.remove_mem_hooks()
        return "result", result

    def sweep(args, kwargs, expected):
        outcomes = {"result": 0, "MemoryError": 0, "internal failure": 0}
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

    expected = [quillform.parse(*args, **kwargs) for args, kwargs in CALLS]
    refcounts = [sys.getrefcount(body) for body in BODIES]

    def sweep_all():
        report = []
        for (args, kwargs), result in zip(CALLS, expected):
            report.append(sweep(args, kwargs, result))
        return report

    # The first sweep makes what is made once per process (the exception
    # type, interned names); the next ones must not grow.
    report = sweep_all()
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    objects_before = len(gc.get_objects())
    for _ in range(2):
        sweep_all()
    gc.collect()
    growth = tracemalloc.get_traced_memory()[0] - before
    objects_growth = len(gc.get_objects()) - objects_before
    tracemalloc.stop()

    assert [sys.getrefcount(body) for body in BODIES] == refcounts
    # Afterwards parse works as ever.
    for (args, kwargs), result in zip(CALLS, expected):
        assert quillform.parse(*args, **kwargs) == result
    print(repr({"report": report, "growth": growth, "objects_growth": objects_growth}))
    """
)

BODIES = [
    b"",
    b"a=1&b=%C3%A9&a=x+y&%FF=2&c",
    b"pets[0][name]=Rex&pets[1][name]=Tom&pets[1][age]=&tags[]=x&tags[]=y",
    b"a=1&a[b]=2&a=3&x[y][0][z]=+w+&x[y][0][z]=&%5Bk%5D=v&q[2]=",
    b"k%41=" + b"\xe2\x82" * 20 + b"&" + b"v=" + b"%25" * 30,
]


def nested_flags():
    from quillform import parse

    try:
        parse(b"", True)
    except NotImplementedError:  # the nested builder is not part of this build yet
        return (False,)
    return (False, True)


def run_sweep(bodies):
    code = "BODIES = %r\nFLAGS = %r\n" % (bodies, nested_flags()) + SWEEP
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    return eval(done.stdout.strip().splitlines()[-1])


def test_every_allocation_refused_in_turn():
    summary = run_sweep(BODIES)
    report = summary["report"]
    # Each call was swept over real allocations, and the refusals reached both
    # failure outcomes somewhere.
    assert all(allocations > 0 for allocations, _ in report[2:])
    totals = {kind: sum(outcomes[kind] for _, outcomes in report) for kind in report[0][1]}
    assert totals["MemoryError"] > 0
    assert totals["internal failure"] > 0
    # Nothing the sweeps made stays behind.
    assert summary["growth"] < 4096, summary["growth"]
    assert summary["objects_growth"] <= 0, summary["objects_growth"]
