"""A collection that runs while a call fails sees only whole containers.

A gc callback that walks every list and dict the collector knows of, as leak
finders do, runs at every collection (threshold 1) while allocation n of a
call is refused, for every n. A refused allocation makes a MemoryError,
which can start a collection, as can any Python code that a failure runs:
if a list the call made were then alive with a slot still empty, the walk
would read a null item and the process would die.

Each case runs in a child interpreter: the refusals reach everything in the
process, pytest included.
"""

import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("_testcapi")

CHILD = textwrap.dedent(
    r"""
    import gc, sys
    import _testcapi
    import quillform

    body, build_json = eval(sys.argv[1])
    sys.unraisablehook = lambda report: None
    expected = quillform.parse(body, build_json)

    calling = [False]

    def attempt(start, stop):
        _testcapi.set_nomemory(start, stop)
        calling[0] = True
        try:
            result = quillform.parse(body, build_json)
        except BaseException as error:
            calling[0] = False
            _testcapi.remove_mem_hooks()
            return error
        calling[0] = False
        _testcapi.remove_mem_hooks()
        assert result == expected, (start, stop)
        return result

    # The call's allocations: refuse allocation n and every later one until
    # the call no longer reaches n.
    allocations = 0
    while isinstance(attempt(allocations, 0), BaseException):
        allocations += 1

    walked = 0

    def walk(phase, info):
        global walked
        if phase != "start" or not calling[0]:
            return
        for found in gc.get_objects():
            if type(found) is list:
                for item in found:
                    pass
            elif type(found) is dict:
                for key, value in found.items():
                    pass
        walked += 1

    # Then refuse allocation n alone, for every n, the call going on past
    # it, with a collection at every chance.
    gc.callbacks.append(walk)
    gc.set_threshold(1)
    for n in range(allocations + 3):
        attempt(n, n + 1)
    gc.callbacks.remove(walk)
    gc.set_threshold(700)
    print(allocations, walked)
    """
)

VALUES = 41
BODIES = {
    # One key's values: the grouped list, and with build_json a nested list.
    "values of one key": b"&".join(b"a=v%d" % i for i in range(VALUES)),
    "values not ASCII": b"&".join(b"a=%%C3%%A9%d" % i for i in range(VALUES)),
    "nested list of strs": b"&".join(b"a[%d]=v%d" % (i, i) for i in range(VALUES)),
    "nested list of dicts": b"&".join(b"a[%d][k]=v%d" % (i, i) for i in range(VALUES)),
}


@pytest.mark.parametrize("build_json", [False, True])
@pytest.mark.parametrize("name", list(BODIES))
def test_collections_during_refused_allocations_meet_only_whole_containers(name, build_json):
    done = subprocess.run([sys.executable, "-c", CHILD, repr((BODIES[name], build_json))],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    allocations, walks = map(int, done.stdout.split())
    # The sweep reached the call's allocations. Up to 3.11 making an object
    # can start a collection, and collections ran inside calls; later
    # versions collect only where the interpreter looks for pending work,
    # which a call on a small body gives no chance.
    assert allocations > VALUES
    if sys.version_info < (3, 12):
        assert walks > 0
