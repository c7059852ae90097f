"""Address-space limits: a call that runs short of memory ends with
MemoryError, never with the end of the process.

Each child interpreter lowers its own address-space limit (RLIMIT_AS) to a
little above what it has mapped at that moment, calls parse once, and raises
the limit again. At every limit the call must return the right result (or
the right refusal) or raise MemoryError, and the child must go on and exit
normally. The limited call is the first
call of parse in its thread, in a thread started after the import as in the
main thread: what a thread sets up on its first call (its first exception
in the native code, its first map past the small stage) is made under the
limit too.
"""

import concurrent.futures
import functools
import json
import os
import platform
import shutil
import subprocess
import sys
import textwrap

import pytest

import quillform


def sanitizer_loaded():
    """Whether AddressSanitizer's runtime is in this process: it reserves
    terabytes of address space at start, so no address-space limit can
    apply."""
    try:
        with open("/proc/self/maps") as maps:
            return any("asan" in line for line in maps)
    except OSError:
        return False


limit_enforced = pytest.mark.skipif(not sys.platform.startswith("linux"),
                                    reason="RLIMIT_AS is enforced on Linux only")
without_sanitizer = pytest.mark.skipif(sanitizer_loaded(),
                                       reason="AddressSanitizer reserves more address space than any limit")

# What a child has mapped: its address-space limits are set above it.
MAPPED = textwrap.dedent(
    r"""
    def mapped():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmSize")
    """
)

CHILD = MAPPED + textwrap.dedent(
    r"""
    import json, resource, sys, threading
    import quillform

    [[mode, body_name, flag, headrooms]] = json.loads(sys.argv[1])
    KEYS = b"&".join(b"k%d=v" % i for i in range(20_000))
    BODIES = {
        # Fewer keys than the small stage of the maps holds, long values
        # that decoding changes.
        "few keys": b"&".join(b"f%d=%s" % (i, b"caf%C3%A9+" * 20_000) for i in range(8)),
        # Past the small stage: a hash key is drawn early on, then the call
        # keeps asking for memory.
        "many keys": KEYS,
        # The same, then a key refused inside the core by an exception when
        # the nesting is built.
        "padding refusal": KEYS + b"&a[99999999999]=1",
    }
    body = BODIES[body_name]
    # Nothing is reported as unraisable: a refusal is raised.
    reported = []
    sys.unraisablehook = lambda report: reported.append(report)

    def limited_call(headroom, into):
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        ceiling = mapped() + headroom
        if hard != resource.RLIM_INFINITY:
            ceiling = min(ceiling, hard)
        lowered, restored = (ceiling, hard), (soft, hard)
        resource.setrlimit(resource.RLIMIT_AS, lowered)
        try:
            result = quillform.parse(body, flag)
        except BaseException as error:
            result = error
        resource.setrlimit(resource.RLIMIT_AS, restored)
        into.append(result)

    results = []
    for headroom in headrooms:
        if mode == "main":
            limited_call(headroom, results)
        else:
            thread = threading.Thread(target=limited_call, args=(headroom, results))
            thread.start()
            thread.join()

    def refusal(result):
        if isinstance(result, ValueError):
            return ["ValueError", str(result)]
        return None

    try:
        expected = quillform.parse(body, flag)
    except ValueError as error:
        expected = error

    def outcome(result):
        if isinstance(result, MemoryError):
            return "MemoryError"
        if refusal(expected) is not None:
            return "right" if refusal(result) == refusal(expected) else repr(result)
        if isinstance(result, BaseException):
            return repr(result)
        return "right" if result == expected else "wrong result"

    assert not reported, reported
    print(json.dumps([outcome(result) for result in results]))
    """
)

MiB = 1 << 20
# Headroom above the child's own mapping at the moment of the call: from
# nothing, through the sizes at which each body runs short, to enough.
HEADROOMS = [0, MiB // 4, MiB // 2, MiB, 3 * MiB // 2, 2 * MiB, 3 * MiB, 4 * MiB, 5 * MiB, 6 * MiB,
             8 * MiB, 10 * MiB, 12 * MiB, 16 * MiB, 32 * MiB]
BODY_NAMES = ["few keys", "many keys", "padding refusal"]
ACCEPTED = {"right", "MemoryError"}


def run_child(script, *arguments):
    # No core dumps from a child that dies; the output says what it did.
    def preexec():
        import resource

        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    # One malloc arena: a thread's own arena reserves tens of MiB of address
    # space when the thread first allocates, room that a limit set after it
    # would never take away.
    environment = dict(os.environ, MALLOC_ARENA_MAX="1")
    completed = subprocess.run(
        [sys.executable, "-c", script, json.dumps(arguments)],
        capture_output=True, text=True, timeout=120, preexec_fn=preexec, env=environment)
    return completed


def sweep(mode):
    """Every (body, flag) under every headroom. A fresh thread per call needs
    one child per (body, flag); the main thread's first call, one child per
    headroom. Children run side by side."""
    jobs = []
    for body_name in BODY_NAMES:
        for flag in (False, True):
            if mode == "thread":
                jobs.append((body_name, flag, HEADROOMS))
            else:
                jobs.extend((body_name, flag, [headroom]) for headroom in HEADROOMS)
    workers = min(8, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        completed = list(pool.map(lambda job: run_child(CHILD, [mode, *job]), jobs))
    outcomes = {}
    for (body_name, flag, headrooms), child in zip(jobs, completed):
        assert child.returncode == 0, (body_name, flag, headrooms, child.returncode, child.stderr[-2000:])
        for headroom, outcome in zip(headrooms, json.loads(child.stdout)):
            outcomes[body_name, flag, headroom] = outcome
    return outcomes


@pytest.mark.parametrize("mode", ["thread", "main"])
@limit_enforced
@without_sanitizer
def test_every_limit_gives_the_result_or_memory_error(mode):
    outcomes = sweep(mode)
    wrong = {case: outcome for case, outcome in outcomes.items() if outcome not in ACCEPTED}
    assert not wrong
    for body_name in BODY_NAMES:
        for flag in (False, True):
            # The sweep reaches a limit at which the call runs short, and
            # one at which it has all it needs.
            assert outcomes[body_name, flag, HEADROOMS[0]] != "right", (body_name, flag)
            assert outcomes[body_name, flag, HEADROOMS[-1]] == "right", (body_name, flag)


# A server's request loop: every request is answered, with its result or,
# for any Exception, with an error, as WSGI and ASGI servers do. Anything
# else (the internal-failure exception among it) ends the loop and the
# child. The body has 80,000 fields of a table of rows.
SERVER = MAPPED + textwrap.dedent(
    r"""
    import json, resource, sys, threading
    import quillform

    [mode, headroom, requests] = json.loads(sys.argv[1])
    body = b"&".join(b"rows[%d][%s]=value+%d" % (i // 4, (b"name", b"mail", b"age", b"note")[i % 4], i)
                     for i in range(80_000))
    expected = quillform.parse(body, True)
    reported = []
    sys.unraisablehook = lambda report: reported.append(report)

    answers = [None] * requests

    def serve():
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        ceiling = mapped() + headroom
        if hard != resource.RLIM_INFINITY:
            ceiling = min(ceiling, hard)
        resource.setrlimit(resource.RLIMIT_AS, (ceiling, hard))
        try:
            for request in range(requests):
                try:
                    answers[request] = "result" if quillform.parse(body, True) == expected else "wrong"
                except Exception as error:
                    answers[request] = "MemoryError" if isinstance(error, MemoryError) else "other"
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))

    if mode == "main":
        serve()
    else:
        worker = threading.Thread(target=serve)
        worker.start()
        worker.join()
    assert not reported, reported
    print(json.dumps(answers))
    """
)

# From a few MiB above the mapping, where requests run short early, through
# about 40 MiB, where they run short at the end or not at all, to far more
# than a request needs. The second request of a child follows a failed one.
SERVER_HEADROOMS = [3 * MiB, 6 * MiB, 12 * MiB, 24 * MiB, 36 * MiB, 48 * MiB, 128 * MiB]
REQUESTS = 2


LIMIT_PROBE = MAPPED + textwrap.dedent(
    r"""
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (mapped() + (16 << 20), resource.RLIM_INFINITY))
    try:
        bytearray(256 << 20)
    except MemoryError:
        print("applied")
    """
)


@functools.lru_cache(maxsize=None)
def limit_applies():
    """Whether a lowered address-space limit refuses memory here: an emulator
    such as qemu-user accepts the limit and applies none."""
    return run_child(LIMIT_PROBE).stdout.strip() == "applied"


@pytest.mark.parametrize("headroom", SERVER_HEADROOMS)
@pytest.mark.parametrize("mode", ["thread", "main"])
@limit_enforced
@without_sanitizer
def test_a_request_loop_answers_every_request_under_a_limit(mode, headroom):
    if not limit_applies():
        pytest.skip("the address-space limit refuses nothing here")
    child = run_child(SERVER, mode, headroom, REQUESTS)
    assert child.returncode == 0, (child.returncode, child.stderr[-2000:])
    answers = json.loads(child.stdout)
    assert set(answers) <= {"result", "MemoryError"}, answers
    if headroom == SERVER_HEADROOMS[-1]:
        assert answers == ["result"] * REQUESTS


def readelf(*options):
    return subprocess.run(["readelf", "-W", *options, quillform.__file__], capture_output=True,
                          text=True, check=True).stdout


@pytest.mark.skipif(platform.libc_ver()[0] != "glibc", reason="glibc's loader only")
@pytest.mark.skipif(shutil.which("readelf") is None, reason="needs readelf (binutils)")
def test_no_thread_local_storage_is_allocated_lazily():
    # glibc allocates the dynamic thread-local storage of a library loaded at
    # run time per thread on first use, and ends the process when it cannot.
    # The module's own block must be static (placed when a thread is made),
    # it must never ask for a dynamic one, and it must not bring the shared
    # C++ runtime, whose exception state is such storage.
    # Relocations of the dynamic models are what ask for such a block; the
    # static model's (TPOFF/TPREL) are placed with the thread. x86-64's
    # linker also marks the library STATIC_TLS; aarch64's does not.
    assert "__tls_get_addr" not in readelf("--dyn-syms")
    dynamic = readelf("-d")
    assert "libstdc++" not in dynamic
    dynamic_models = ("DTPMOD", "DTPOFF", "DTPREL", "TLSDESC")
    assert not [line for line in readelf("-r").splitlines() if any(model in line for model in dynamic_models)]
    if platform.machine() == "x86_64" and any(line.split()[:1] == ["TLS"] for line in readelf("-l").splitlines()):
        assert "STATIC_TLS" in dynamic
