"""Times quillform.parse against its peers and against the cost of creating
its result objects at all.

The floor of a body is `marshal.loads` of the very result that parse returns:
it builds the same dicts, lists and strs from a compact serialised form, with
no parsing, so `time / floor` is how much parse costs beyond the objects it
must create.

Timing: each (body, contender) is calibrated to samples of about
--sample-ms; then --rounds rounds run every contender of a body once each,
in a fresh random order per round, so that a noisy neighbour slows all of them
alike. The table reports the minimum per-call time and its ratio to the floor,
and the median ratio of adjacent samples as a check on the noise.

    python bench/bench_parse.py [--rounds 15] [--png bench/results.png]
    python bench/bench_parse.py --scaling   # cost per byte from 1 KiB to 64 MiB
    python bench/bench_parse.py --against OTHER.so --no-peers   # two builds side by side

With --against, another build of the module (its shared library, loaded from
that file) runs in the same rounds as "previous grouped" and "previous
nested", and the table ends with each body's time against it.
"""

from __future__ import annotations

import argparse
import gc
import json
import marshal
import os
import platform
import random
import statistics
import sys
import time
from typing import Callable

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import quillform  # noqa: E402

from corpus import corpus, scaled_body  # noqa: E402
from peers import grouping_peers, nesting_peers, pure_python_nesting  # noqa: E402

Contender = Callable[[], object]

GROUPED = "quillform grouped"
NESTED = "quillform nested"
FLOOR_GROUPED = "floor grouped"
FLOOR_NESTED = "floor nested"
PREVIOUS_GROUPED = "previous grouped"
PREVIOUS_NESTED = "previous nested"

# Another build of the module, loaded by --against.
previous = None


def load_previous(path: str):
    """The module built into the shared library at `path`, beside the one
    imported: a different file is a different library to the loader."""
    import importlib.machinery
    import importlib.util

    loader = importlib.machinery.ExtensionFileLoader("quillform", path)
    found = importlib.util.spec_from_file_location("quillform", path, loader=loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


def loop_time(function: Callable[[object], object], argument: object, loops: int) -> float:
    """Seconds per call over `loops` calls, the results dropped as they come."""
    timer = time.perf_counter
    start = timer()
    for _ in range(loops):
        function(argument)
    return (timer() - start) / loops


def calibrate(function: Callable[[object], object], argument: object, sample_seconds: float) -> int:
    loops = 1
    while True:
        elapsed = loop_time(function, argument, loops) * loops
        if elapsed >= sample_seconds / 4 or loops >= 1 << 24:
            break
        loops *= 4 if elapsed < sample_seconds / 40 else 2
    return max(1, int(loops * sample_seconds / max(elapsed, 1e-9)))


def nested_available() -> bool:
    try:
        quillform.parse(b"", True)
    except NotImplementedError:
        return False
    return True


def floor_input(result: tuple) -> bytes | None:
    try:
        return marshal.dumps(result)
    except ValueError:  # nested too deeply for marshal
        return None


def contenders(body: bytes, failing: list[str], with_peers: bool = True) -> dict[str, tuple[Callable[[object], object], object]]:
    """Every contender of one body as (function, argument)."""
    result: dict[str, tuple[Callable[[object], object], object]] = {
        GROUPED: (lambda b: quillform.parse(b, False), body),
        FLOOR_GROUPED: (marshal.loads, floor_input(quillform.parse(body, False))),
    }
    peers = dict(grouping_peers())
    if nested_available() and (nested_floor := floor_input(quillform.parse(body, True))) is not None:
        result[NESTED] = (lambda b: quillform.parse(b, True), body)
        result[FLOOR_NESTED] = (marshal.loads, nested_floor)
        peers.update(nesting_peers())
        if previous is not None:
            result[PREVIOUS_NESTED] = (lambda b: previous.parse(b, True), body)
    if previous is not None:
        assert compare(previous.parse(body, True), quillform.parse(body, True)) is not False, "the two builds differ"
        result[PREVIOUS_GROUPED] = (lambda b: previous.parse(b, False), body)
    for name, peer in peers.items():
        if with_peers and name not in failing:
            result[name] = (peer, body)
    return result


def compare(left: object, right: object) -> bool | None:
    """Whether two results are equal; None when they are too deep to compare."""
    try:
        return left == right
    except RecursionError:
        return None


def check_results(body: bytes) -> tuple[list[str], list[str]]:
    """The peers whose result differs from parse's on this body, and those
    that fail on it (they are left out of its timing)."""
    grouped, _ = quillform.parse(body, False)
    peers: dict[str, Callable[[bytes], object]] = dict(grouping_peers())
    if nested_available():
        peers.update(nesting_peers())
        expected_nested = quillform.parse(body, True)
    differing, failing = [], []
    for name, peer in peers.items():
        try:
            produced = peer(body)
        except Exception:
            failing.append(name)
            continue
        if hasattr(produced, "lists"):  # Django's QueryDict
            produced = dict(produced.lists())
        expected = expected_nested if name in nesting_peers() else grouped
        if compare(produced, expected) is False:
            differing.append(name)
    return differing, failing


def measure(
    body: bytes, failing: list[str], rounds: int, sample_seconds: float, with_peers: bool = True
) -> dict[str, list[float]]:
    cases = contenders(body, failing, with_peers)
    loops = {name: calibrate(f, a, sample_seconds) for name, (f, a) in cases.items()}
    samples: dict[str, list[float]] = {name: [] for name in cases}
    order = list(cases)
    rng = random.Random(1)
    for _ in range(rounds):
        rng.shuffle(order)
        for name in order:
            function, argument = cases[name]
            samples[name].append(loop_time(function, argument, loops[name]))
    return samples


def floor_of(name: str) -> str:
    return FLOOR_NESTED if name in (NESTED, PREVIOUS_NESTED, "pure-Python nesting") else FLOOR_GROUPED


def summarise(samples: dict[str, list[float]]) -> dict[str, dict[str, float]]:
    rows = {}
    for name, times in samples.items():
        floor = samples[floor_of(name)]
        paired = [t / f for t, f in zip(times, floor)]
        rows[name] = {
            "min": min(times),
            "median": statistics.median(times),
            "ratio": min(times) / min(floor),
            "median ratio": statistics.median(paired),
        }
    return rows


ORDER = [GROUPED, "urllib parse_qs", "Django QueryDict", "ada_url", NESTED, "pure-Python nesting"]
PREVIOUS = [PREVIOUS_GROUPED, PREVIOUS_NESTED]


def format_time(seconds: float) -> str:
    if seconds >= 1e-3:
        return f"{seconds * 1e3:8.2f} ms"
    return f"{seconds * 1e6:8.2f} us"


def print_table(results: dict[str, dict[str, dict[str, float]]]) -> str:
    lines = [
        "ratio = min time / min time of the floor (marshal.loads of the same result;",
        "grouped and grouping peers against (grouped, None), nested against (grouped, nested))",
        "",
    ]
    header = f"{'body':<30} {'contender':<22} {'min':>11} {'median':>11} {'ratio':>7} {'med.ratio':>9}"
    lines += [header, "-" * len(header)]
    for body_name, rows in results.items():
        for name in [FLOOR_GROUPED, FLOOR_NESTED] + ORDER + PREVIOUS:
            if name not in rows:
                continue
            row = rows[name]
            lines.append(
                f"{body_name:<30} {name:<22} {format_time(row['min']):>11} {format_time(row['median']):>11}"
                f" {row['ratio']:7.2f} {row['median ratio']:9.2f}"
            )
        lines.append("")
    if any(PREVIOUS_GROUPED in rows for rows in results.values()):
        lines.append("min time / min time of the previous build, same rounds")
        for body_name, rows in results.items():
            cells = [
                f"{label} {rows[now]['min'] / rows[before]['min']:5.2f}"
                for label, now, before in (("grouped", GROUPED, PREVIOUS_GROUPED), ("nested", NESTED, PREVIOUS_NESTED))
                if before in rows
            ]
            lines.append(f"{body_name:<30} " + "   ".join(cells))
        lines.append("")
    text = "\n".join(lines)
    print(text)
    return text


def markdown_table(results: dict[str, dict[str, dict[str, float]]]) -> str:
    grouped = [n for n in ORDER[:4] if any(n in rows for rows in results.values())]
    nested = [n for n in ORDER[4:] if any(n in rows for rows in results.values())]
    names = [FLOOR_GROUPED] + grouped + [FLOOR_NESTED] + nested
    lines = [
        "| body | " + " | ".join(names) + " |",
        "|---|" + "---:|" * len(names),
    ]
    for body_name, rows in results.items():
        cells = []
        for n in names:
            if n not in rows:
                cells.append("")
            elif n in (FLOOR_GROUPED, FLOOR_NESTED):
                cells.append(format_time(rows[n]["min"]).strip())
            else:
                cells.append(f"{rows[n]['ratio']:.2f}×")
        lines.append(f"| {body_name} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def write_chart(results: dict[str, dict[str, dict[str, float]]], path: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # A body whose result is next to nothing (a body of only separators) has
    # a floor too small for its ratios to mean anything on a chart.
    bodies = [b for b, rows in results.items() if rows[FLOOR_GROUPED]["min"] >= 1e-6]
    names = [n for n in ORDER if any(n in results[b] for b in bodies)]
    colours = {
        GROUPED: "#1f6fb4",
        NESTED: "#6baed6",
        "urllib parse_qs": "#e6550d",
        "Django QueryDict": "#31a354",
        "ada_url": "#756bb1",
        "pure-Python nesting": "#fdae6b",
    }
    figure, axes = plt.subplots(figsize=(8, 1.3 + 0.62 * len(bodies)), dpi=80)
    height = 0.84 / len(names)
    for i, name in enumerate(names):
        ys = [b + i * height for b in range(len(bodies))]
        ratios = [results[body][name]["ratio"] if name in results[body] else 0 for body in bodies]
        axes.barh(ys, ratios, height=height, color=colours.get(name), label=name)
        # parse's own bars carry its absolute time per call.
        if name in (GROUPED, NESTED):
            for y, ratio, body in zip(ys, ratios, bodies):
                if ratio:
                    axes.text(ratio * 1.04, y, format_time(results[body][name]["min"]).strip(),
                              va="center", fontsize=6.5, color="#08306b")
    axes.set_xscale("log")
    # Each body's label gives the absolute time of its floors.
    labels = [
        f"{body}\nfloor {format_time(results[body][FLOOR_GROUPED]['min']).strip()}"
        + (f" / {format_time(results[body][FLOOR_NESTED]['min']).strip()}" if FLOOR_NESTED in results[body] else "")
        for body in bodies
    ]
    axes.set_yticks([b + 0.42 - height / 2 for b in range(len(bodies))], labels, fontsize=8)
    axes.invert_yaxis()
    axes.axvline(1.0, color="black", linewidth=1)
    axes.set_xlim(left=0.5)
    axes.set_xlabel(
        "time / marshal.loads floor of the same result (log scale; 1 = floor)\n"
        "labels: quillform's time per call; under each body, its floors (grouped / nested)"
    )
    axes.set_title("quillform.parse against its peers (shorter is faster)")
    axes.legend(loc="upper center", bbox_to_anchor=(0.5, -0.8 / (1.3 + 0.62 * len(bodies))), ncol=3, fontsize=8, frameon=False)
    axes.grid(axis="x", which="both", alpha=0.3)
    figure.savefig(path, bbox_inches="tight")
    plt.close(figure)


def machine() -> str:
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores, CPython {platform.python_version()}"


def scaling(sample_seconds: float, rounds: int) -> None:
    """Cost per byte of parse and of its floor, from 1 KiB to 64 MiB. Both
    grow past the caches' sizes; linear work keeps their ratio flat."""
    print(f"cost per byte of a mixed body ({machine()})")
    print(
        f"{'size':>10} {'grouped ns/B':>13} {'floor ns/B':>11} {'ratio':>6}"
        f" {'nested ns/B':>12} {'floor ns/B':>11} {'ratio':>6}"
    )
    for exponent in range(10, 27, 2):
        body = scaled_body(1 << exponent)
        cells = []
        for flag in (False, True):
            floor_data = marshal.dumps(quillform.parse(body, flag))
            cases = [(lambda b, f=flag: quillform.parse(b, f), body), (marshal.loads, floor_data)]
            best = [float("inf"), float("inf")]
            counts = [calibrate(f, a, sample_seconds) for f, a in cases]
            for _ in range(rounds):
                for i, (function, argument) in enumerate(cases):
                    best[i] = min(best[i], loop_time(function, argument, counts[i]))
            cells += [best[0] / len(body) * 1e9, best[1] / len(body) * 1e9, best[0] / best[1]]
        print(
            f"{len(body):>10} {cells[0]:13.2f} {cells[1]:11.2f} {cells[2]:6.2f}"
            f" {cells[3]:12.2f} {cells[4]:11.2f} {cells[5]:6.2f}"
        )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--sample-ms", type=float, default=20.0)
    parser.add_argument("--png", help="write the chart to this PNG file")
    parser.add_argument("--markdown", action="store_true", help="also print a Markdown table")
    parser.add_argument("--json", help="write the summary to this JSON file")
    parser.add_argument("--only", help="run only the bodies whose name contains this text")
    parser.add_argument("--no-hostile", action="store_true")
    parser.add_argument("--no-peers", action="store_true", help="time parse and the floors only")
    parser.add_argument("--scaling", action="store_true", help="measure cost per byte, 1 KiB to 64 MiB")
    parser.add_argument("--against", metavar="SO", help="also time the build of the module in this shared library")
    args = parser.parse_args()
    if args.against:
        global previous
        previous = load_previous(args.against)

    gc.disable()
    sample_seconds = args.sample_ms / 1000
    if args.scaling:
        scaling(sample_seconds, args.rounds)
        return

    print(machine())
    results = {}
    for name, body in corpus(include_hostile=not args.no_hostile):
        if args.only and args.only not in name:
            continue
        differing, failing = check_results(body)
        label = name + (" *" if differing else "")
        if differing:
            print(f"note: on {name!r} the result of {', '.join(differing)} differs from parse's")
        if failing:
            print(f"note: on {name!r} {', '.join(failing)} raised an exception (not timed)")
        results[label] = summarise(measure(body, failing, args.rounds, sample_seconds, not args.no_peers))
    print_table(results)
    if args.markdown:
        print(markdown_table(results))
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"machine": machine(), "results": results}, out, indent=1)
    if args.png:
        write_chart(results, args.png)
        print(f"chart written to {args.png}")


if __name__ == "__main__":
    main()
