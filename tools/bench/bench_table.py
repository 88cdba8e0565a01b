#!/usr/bin/env python3
"""Runs every benchmark of a build folder and prints one table of figures.

    bench_table.py BUILD_DIR [-R REGEX] [--repetitions N] [--min-time S]

The benchmarks are the ctest tests labelled `bench` (panel_add_benchmark),
each a Google Benchmark program. Each runs with repetitions and a minimum
time per run; the table takes the median of the repetitions. Rows come from
the counters that tests/bench/bench_figures.h writes:

    "FIGURE [UNIT]"            the figure's value
    "FIGURE / COMPARED WITH"   the figure divided by what it is compared with

A benchmark that reports no such counter gets one row with its time per
iteration. The programs' JSON and console output stay in BUILD_DIR/bench.
Exit status 1 when a benchmark failed or reported an error.
"""
import argparse
import json
import os
import re
import subprocess
import sys

FIGURE = re.compile(r"^(?P<figure>.+) \[(?P<unit>[^\]]+)\]$")


def benchmarks(build, regex):
    """(name, command, properties) of every test labelled bench."""
    command = ["ctest", "--test-dir", build, "-L", "bench", "--show-only=json-v1"]
    if regex:
        command += ["-R", regex]
    listing = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    for test in json.loads(listing).get("tests", []):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        yield test["name"], test["command"], properties


def run(name, command, properties, options, out_dir):
    """Runs one program; its JSON report, or None when it failed."""
    report = os.path.join(out_dir, name + ".json")
    if os.path.exists(report):
        os.remove(report)
    command = [a for a in command if not a.startswith("--benchmark_min_time")]
    command += [
        f"--benchmark_repetitions={options.repetitions}",
        f"--benchmark_min_time={options.min_time}",
        "--benchmark_display_aggregates_only=true",
        f"--benchmark_out={report}",
        "--benchmark_out_format=json",
    ]
    env = dict(os.environ)
    for assignment in properties.get("ENVIRONMENT", []):
        key, _, value = assignment.partition("=")
        env[key] = value
    with open(os.path.join(out_dir, name + ".log"), "w") as log:
        result = subprocess.run(command, cwd=properties.get("WORKING_DIRECTORY"), env=env,
                                stdout=log, stderr=subprocess.STDOUT)
    if result.returncode != 0 or not os.path.exists(report):
        return None
    with open(report) as f:
        return json.load(f)


def number(x):
    """A value as people read it: three significant digits, no exponent
    unless the value is tiny."""
    if x == 0:
        return "0"
    magnitude = abs(x)
    if magnitude >= 1000:
        return f"{x:,.0f}"
    if magnitude >= 100:
        return f"{x:.0f}"
    if magnitude >= 10:
        return f"{x:.1f}"
    if magnitude >= 0.01:
        return f"{x:.3g}"
    if magnitude >= 0.0001:
        return f"{x:.2g}"
    return f"{x:.1e}"


def runs_by_benchmark(report):
    """Per benchmark (in order): the median run, or its only run, and the
    coefficients of variation when there were repetitions."""
    order, chosen, spread = [], {}, {}
    for entry in report.get("benchmarks", []):
        name = entry.get("run_name", entry["name"])
        if name not in chosen:
            order.append(name)
        kind = entry.get("aggregate_name") if entry.get("run_type") == "aggregate" else None
        # A repetition that failed fails the benchmark.
        if chosen.get(name, {}).get("error_occurred"):
            continue
        if entry.get("error_occurred") or kind == "median" or (kind is None and name not in chosen):
            chosen[name] = entry
        elif kind == "cv":
            spread[name] = entry
    return [(name, chosen.get(name), spread.get(name, {})) for name in order]


def rows_of(program, report):
    rows = []
    for name, entry, cv in runs_by_benchmark(report):
        if entry is None:
            continue
        if entry.get("error_occurred"):
            rows.append((f"{program} {name}", "failed", "", entry.get("error_message", "")))
            continue
        figures = []
        for key, value in entry.items():
            match = FIGURE.match(key)
            if match and isinstance(value, (int, float)):
                figures.append((match["figure"], match["unit"], value, cv.get(key)))
        if not figures:
            rows.append((name, f"{number(entry['real_time'])} {entry['time_unit']}", "",
                         "(time per iteration; no figures reported)"))
            continue
        for figure, unit, value, variation in figures:
            text = f"{number(value)} {unit}"
            if isinstance(variation, (int, float)):
                text += f" ±{variation * 100:.0f}%"
            ratios = [(key[len(figure) + 3:], ratio) for key, ratio in entry.items()
                      if key.startswith(figure + " / ") and isinstance(ratio, (int, float))]
            if not ratios:
                rows.append((figure, text, "", ""))
            for compared, ratio in ratios:
                rows.append((figure, text, number(ratio), compared))
    return rows


def print_table(rows):
    header = ("figure", "value", "ratio", "compared with")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(3)]
    line = lambda r: (f"{r[0]:<{widths[0]}}  {r[1]:>{widths[1]}}  {r[2]:>{widths[2]}}  "
                      f"{r[3]}").rstrip()
    print(line(header))
    print(line(tuple("-" * w for w in widths) + ("-" * len(header[3]),)))
    for row in rows:
        print(line(row))


def main():
    parser = argparse.ArgumentParser(description="Runs the benchmarks, prints one table.")
    parser.add_argument("build", help="build folder (the shipped flavour)")
    parser.add_argument("-R", dest="regex", help="only benchmarks whose ctest name matches")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.5,
                        help="seconds each repetition runs at least")
    options = parser.parse_args()

    out_dir = os.path.join(options.build, "bench")
    os.makedirs(out_dir, exist_ok=True)
    rows, failed, context = [], [], None
    for name, command, properties in benchmarks(options.build, options.regex):
        print(f"panel: running {name}", file=sys.stderr, flush=True)
        report = run(name, command, properties, options, out_dir)
        if report is None:
            failed.append(name)
            rows.append((name, "failed", "", f"see {os.path.join(out_dir, name + '.log')}"))
            continue
        context = context or report.get("context", {})
        rows += rows_of(name, report)
    if not rows:
        sys.exit("panel: no benchmark found")
    if context:
        load = " ".join(f"{x:.1f}" for x in context.get("load_avg", []))
        print(f"{context.get('num_cpus', '?')} CPUs, load average {load or '?'}; "
              f"median of {options.repetitions} repetitions of at least {options.min_time} s "
              f"each, unless a benchmark fixes its own; ± is the spread between repetitions")
    print_table(rows)
    errors = [r for r in rows if r[1] == "failed"]
    sys.exit(1 if failed or errors else 0)


if __name__ == "__main__":
    main()
