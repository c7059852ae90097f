"""Hostile form bodies and how parse scales on them.

Each generator makes a body of about `size` bytes that pushes one part of the
parser to its limit: many map entries, many escapes that are not escapes,
nothing but separators, brackets that never close, many paths as deep as the
nesting limit allows (of arrays and of objects), many short chains, chains
that later keys replace, text that is all repair, one key with a huge value
list, many array indexes. One more body, a single key of brackets nesting
far past the limit, is refused with build_json true (REFUSED_KINDS); it is
not among the bodies that hostile_bodies gives.

Other benchmarks import the bodies:

    from hostile import HOSTILE_KINDS, hostile_body, hostile_bodies
    body = hostile_body("deep_arrays", 2 * 1024 * 1024)

Run as a script, it parses every body at two sizes (2 and 8 MiB by default)
with both values of build_json, each case in a fresh interpreter, and prints
per case: the best time of a few runs at each size, the ratio of the two
(linear work gives the size ratio, 4x), and the memory per input byte of
the larger body: its peak as tracemalloc sees it (the interpreter's
allocator, which also serves the native core), what the result keeps, the
difference (the native structures at the peak) beside its goal, and how the
process's peak RSS grows.

    python bench/hostile.py                 # all kinds, 2 and 8 MiB
    python bench/hostile.py --kinds only_percent deep_arrays --repeat 5
    python bench/hostile.py --json results.json
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from typing import Callable

MiB = 1024 * 1024

# The greatest number of steps in a key path with build_json true, as the
# README documents it: a[b][c] has three.
MAX_KEY_PATH_STEPS = 64


def _repeat_to(unit: bytes, size: int) -> bytes:
    """`unit` repeated to exactly `size` bytes (the last copy may be cut)."""
    count = -(-size // len(unit))
    return (unit * count)[:size]



def _numbered(template: bytes, size: int, repeats: int = 1) -> bytes:
    """`template` % 0, % 1, ... joined and cut to exactly `size` bytes; the
    number is put in `repeats` times."""
    parts = []
    total = 0
    index = 0
    while total < size:
        part = template % ((index,) * repeats)
        parts.append(part)
        total += len(part)
        index += 1
    return b"".join(parts)[:size]

def distinct_keys(size: int) -> bytes:
    """Every pair has a new key: one map entry (and one dict item) per pair."""
    return _numbered(b"k%x=v&", size)


def only_percent(size: int) -> bytes:
    """One key of '%' bytes, none of which starts an escape."""
    return b"%" * size


def only_ampersand(size: int) -> bytes:
    """Nothing but separators: no pair at all."""
    return b"&" * size


def only_open_bracket(size: int) -> bytes:
    """One key of unclosed brackets: the key path parser scans and stops."""
    return b"[" * size


def deep_arrays(size: int) -> bytes:
    """Keys k0[0][0]..., k1[0][0]..., each as deep as the nesting limit
    allows: one chain of single-element arrays per key."""
    return _numbered(b"k%x" + b"[0]" * (MAX_KEY_PATH_STEPS - 1) + b"=x&", size)


def deep_objects(size: int) -> bytes:
    """Keys k0[][]..., k1[][]..., each as deep as the nesting limit allows:
    one chain of one-member objects per key, two bytes a level."""
    return _numbered(b"k%x" + b"[]" * (MAX_KEY_PATH_STEPS - 1) + b"=x&", size)


def many_short_chains(size: int) -> bytes:
    """Many keys of a few empty groups each: k0[][][]=x&k1[][][]=x&..., a
    small object per level and a short chain per key."""
    return _numbered(b"k%x[][][]=x&", size)


def replaced_chains(size: int) -> bytes:
    """Chains that a later key replaces: a[][]...[]S=v&a[S=v for many
    distinct S. Both keys of a pair are distinct map entries, but the text
    after the last "]" and the unclosed "[" are ignored, so the first builds
    a chain under a as deep as the limit allows and the second replaces it
    with a string. The result is tiny; what the chains cost is not kept."""
    return _numbered(b"a" + b"[]" * (MAX_KEY_PATH_STEPS - 1) + b"%x=v&a[%x=v&", size, repeats=2)


def one_deep_key(size: int) -> bytes:
    """One key a[][][]... of the whole body: with build_json it nests far
    deeper than the limit and is refused; without, it is one long key."""
    return b"a" + _repeat_to(b"[]", size - 3 - (size - 3) % 2) + b"=x"


def ill_formed_utf8(size: int) -> bytes:
    """Values that are nearly all ill-formed UTF-8, raw and escaped, so that
    decoding repairs almost every byte (a U+FFFD is three bytes)."""
    unit = b"\xff\xc0\x80\xe2\x82(\xed\xa0\x80\xf4\x90\x80\x80%FF%C3%E2%82\xf0\x9f\x98"
    return b"k=" + _repeat_to(unit, size - 2)


def one_key_many_values(size: int) -> bytes:
    """One key with a value per four bytes: a million values at 4 MiB."""
    return _repeat_to(b"a=1&", size)


def many_indexes(size: int) -> bytes:
    """One array filled index by index: a[0]=x&a[1]=x&..."""
    return _numbered(b"a[%d]=x&", size)


HOSTILE_KINDS: dict[str, Callable[[int], bytes]] = {
    "distinct_keys": distinct_keys,
    "only_percent": only_percent,
    "only_ampersand": only_ampersand,
    "only_open_bracket": only_open_bracket,
    "deep_arrays": deep_arrays,
    "ill_formed_utf8": ill_formed_utf8,
    "one_key_many_values": one_key_many_values,
    "many_indexes": many_indexes,
    "deep_objects": deep_objects,
    "many_short_chains": many_short_chains,
    "replaced_chains": replaced_chains,
}

# Bodies that parse refuses with build_json true (and parses without it).
# They are not among the bodies that other benchmarks import.
REFUSED_KINDS: dict[str, Callable[[int], bytes]] = {
    "one_deep_key": one_deep_key,
}
ALL_KINDS = {**HOSTILE_KINDS, **REFUSED_KINDS}


def hostile_body(kind: str, size: int) -> bytes:
    """The body of `kind` with about `size` bytes."""
    return ALL_KINDS[kind](size)


def hostile_bodies(size: int) -> dict[str, bytes]:
    """Every hostile body at about `size` bytes, by kind."""
    return {kind: make(size) for kind, make in HOSTILE_KINDS.items()}


# --- measurement -----------------------------------------------------------

def _measure_case(kind: str, size: int, build_json: bool, repeat: int) -> dict:
    """Runs in a fresh interpreter: time, peak RSS growth and tracemalloc
    figures of parsing one body.

    tracemalloc sees the interpreter's allocator, which also serves the
    native core. Per input byte it gives the peak of a call, what the result
    keeps once the call is over, and their difference: an upper bound on
    what the native structures of the call (maps, tree, paths, texts) held
    at the peak, beside the goal for it, the larger of half the result and
    16 bytes per input byte."""
    import gc
    import resource
    import time
    import tracemalloc

    import quillform

    body = hostile_body(kind, size)
    gc.collect()
    outcome = {"kind": kind, "size": len(body), "build_json": build_json}

    def timed() -> float:
        best = float("inf")
        for _ in range(repeat):
            gc.collect()
            start = time.perf_counter()
            try:
                result = quillform.parse(body, build_json)
            except ValueError:
                result = None
            elapsed = time.perf_counter() - start
            # Releasing the result is part of the cost a server pays.
            start = time.perf_counter()
            del result
            elapsed += time.perf_counter() - start
            best = min(best, elapsed)
        return best

    # Peak RSS first, while the process has not yet grown for anything else.
    rss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    try:
        result = quillform.parse(body, build_json)
    except ValueError as exc:  # a refusal: its time is what counts
        outcome["refused"] = str(exc)[:60]
        outcome["seconds"] = timed()
        return outcome
    except Exception as exc:  # reported, not hidden: the table shows it
        outcome["error"] = f"{type(exc).__name__}: {exc}"
        return outcome
    rss_after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    del result
    outcome["rss_peak_per_byte"] = (rss_after - rss_before) / len(body)
    outcome["seconds"] = timed()

    gc.collect()
    tracemalloc.start()
    baseline = tracemalloc.get_traced_memory()[0]
    tracemalloc.reset_peak()
    result = quillform.parse(body, build_json)
    retained, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    del result
    outcome["traced_peak_per_byte"] = (peak - baseline) / len(body)
    outcome["result_per_byte"] = (retained - baseline) / len(body)
    outcome["native_peak_per_byte"] = (peak - retained) / len(body)
    outcome["native_goal_per_byte"] = max(outcome["result_per_byte"] / 2, 16.0)
    return outcome


def _measure_baseline(size: int, repeat: int) -> dict:
    """Runs in a fresh interpreter: the time to build, in Python, a dict of as
    many one-item lists as distinct_keys has pairs, the interpreter's own
    share of that body."""
    import gc
    import time

    pairs = distinct_keys(size).split(b"&")
    keys = [pair.split(b"=")[0].decode() for pair in pairs]
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        result = {key: ["v"] for key in keys}
        del result
        best = min(best, time.perf_counter() - start)
    return {"size": size, "seconds": best}


def _run_in_subprocess(call: str) -> dict:
    here = os.path.dirname(os.path.abspath(__file__))
    code = "import json, sys; sys.path.insert(0, %r); import hostile; print(json.dumps(hostile.%s))" % (here, call)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": f"exit status {done.returncode}: {done.stderr.strip()[-300:]}"}
    return json.loads(done.stdout.strip().splitlines()[-1])


def _run_case_in_subprocess(kind: str, size: int, build_json: bool, repeat: int) -> dict:
    outcome = _run_in_subprocess("_measure_case(%r, %d, %r, %d)" % (kind, size, build_json, repeat))
    outcome.update(kind=kind, build_json=build_json)
    outcome.setdefault("size", size)
    return outcome


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kinds", nargs="+", choices=list(ALL_KINDS), default=list(ALL_KINDS))
    parser.add_argument("--small", type=float, default=2, help="smaller body, MiB (default 2)")
    parser.add_argument("--large", type=float, default=8, help="larger body, MiB (default 8)")
    parser.add_argument("--repeat", type=int, default=3, help="timed runs per case (best is kept)")
    parser.add_argument("--build-json", choices=["false", "true", "both"], default="both")
    parser.add_argument("--json", metavar="FILE", help="also write the raw results to FILE")
    args = parser.parse_args(argv)

    small, large = int(args.small * MiB), int(args.large * MiB)
    flags = {"false": [False], "true": [True], "both": [False, True]}[args.build_json]
    rows = []
    print(f"| body | build_json | {args.small:g} MiB | {args.large:g} MiB | ratio "
          "| traced peak B/B | result B/B | native at peak B/B | native goal B/B | RSS peak B/B |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for kind in args.kinds:
        for build_json in flags:
            a = _run_case_in_subprocess(kind, small, build_json, args.repeat)
            b = _run_case_in_subprocess(kind, large, build_json, args.repeat)
            rows.append({"small": a, "large": b})
            if "error" in a or "error" in b:
                print(f"| {kind} | {build_json} | {a.get('error', '')} | {b.get('error', '')} | | | | | | |")
                continue
            ratio = b["seconds"] / a["seconds"] if a["seconds"] > 0 else float("nan")
            times = f"| {kind} | {build_json} | {a['seconds'] * 1e3:.1f} ms | {b['seconds'] * 1e3:.1f} ms | {ratio:.2f} "
            if "refused" in b:
                print(times + "| refused | | | | |", flush=True)
                continue
            print(times + f"| {b['traced_peak_per_byte']:.2f} | {b['result_per_byte']:.2f} "
                  f"| {b['native_peak_per_byte']:.2f} | {b['native_goal_per_byte']:.2f} "
                  f"| {b['rss_peak_per_byte']:.2f} |", flush=True)
    # The interpreter's own scaling, for comparison: dicts and lists of a
    # million items outgrow the processor's caches, so the 4x larger body
    # costs more than 4x even in pure Python.
    a = _run_in_subprocess("_measure_baseline(%d, %d)" % (small, args.repeat))
    b = _run_in_subprocess("_measure_baseline(%d, %d)" % (large, args.repeat))
    if "error" not in a and "error" not in b:
        print(f"\nbaseline: a dict of one-item lists built in Python, one item per pair of "
              f"distinct_keys: {a['seconds'] * 1e3:.1f} ms, {b['seconds'] * 1e3:.1f} ms, "
              f"ratio {b['seconds'] / a['seconds']:.2f}")
    rows.append({"baseline": [a, b]})
    if args.json:
        with open(args.json, "w") as out:
            json.dump(rows, out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
