#!/usr/bin/env python3
"""Soak run of the demo panel: boots it from a build folder as ./panel run
does (setup, the hand-over, HMI.EXE with the soft PLC running the demo's boot
project), keeps the programming link busy with plcclient (a status request
every second, a download of the demo program every few seconds, each its own
connection) while HMI.EXE reads its variables every 500 ms, and reports the
resident memory of HMI.EXE at the start and at the end (and their ratio) and
every request or read that failed.

    demo_soak.py BUILD [--seconds N] [--status-every S] [--download-every S]
                 [--benchmark_min_time=S] [--benchmark_out=FILE] [--benchmark_...]

A soak is 10 minutes. It takes the flags of a Google Benchmark program, so
that ctest and ./panel bench (tools/bench/bench_table.py) run it like the
others: a minimum time below 0.1 s (ctest's brief run) makes it a 20-second
run, other --benchmark_ flags are taken and ignored (it is one run), and
--benchmark_out gets a report of the same form with its figures as counters
(tests/bench/bench_figures.h).

Exit status 0 when the demo ran to the end, 1 when it died or could not be
reached; the figures are reported, not judged."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
CLIENT_TIMEOUT_MS = "5000"


def emulator_prefix(build):
    """The emulator the build recorded for i386 programs (none when they run natively)."""
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("PANEL_EMULATOR:STRING="):
                return [w for w in line.split("=", 1)[1].strip().split(";") if w]
    return []


def resident_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def alive(process):
    return process.poll() is None


class Demo:
    """The demo panel booted in a folder of its own."""

    def __init__(self, build, folder):
        self.build = build
        self.folder = folder
        self.prefix = emulator_prefix(build)
        subprocess.run([os.path.join(ROOT, "tools", "demo", "lay_out.sh"), build, folder,
                        os.path.join(folder, "nvram.bin")], check=True)
        self.out = open(os.path.join(folder, "hmi.out"), "wb")
        self.err = open(os.path.join(folder, "hmi.err"), "wb")
        env = dict(os.environ, PANEL_MACHINE=os.path.join(folder, "machine.ini"))
        # setup hands over to LOADER.EXE, which turns the same process into HMI.EXE.
        self.process = subprocess.Popen(self.prefix + [os.path.join(build, "setup", "setup")],
                                        cwd=os.path.join(folder, "flash"), env=env,
                                        stdout=self.out, stderr=self.err)

    def output(self):
        with open(os.path.join(self.folder, "hmi.out"), "rb") as f:
            return f.read().decode(errors="replace")

    def errors(self):
        with open(os.path.join(self.folder, "hmi.err"), "rb") as f:
            return f.read().decode(errors="replace")

    def wait_running(self, seconds):
        """Until HMI.EXE runs the boot project, prints its values and listens."""
        deadline = time.monotonic() + seconds
        port_file = os.path.join(self.folder, "port-tcp-1200")
        while time.monotonic() < deadline and alive(self.process):
            if os.path.exists(port_file) and "Cycles = " in self.output():
                with open(port_file) as f:
                    port = f.read().strip()
                if port:
                    return port
            time.sleep(0.2)
        return None

    def stop(self):
        if alive(self.process):
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()
        self.err.close()


def client(demo, port, *verb):
    command = demo.prefix + [os.path.join(demo.build, "tools", "plcclient", "plcclient"),
                             "--tcp", "127.0.0.1:" + port, "--timeout", CLIENT_TIMEOUT_MS] + list(verb)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return result.returncode == 0, (result.stdout + result.stderr).decode(errors="replace").strip()


def soak(build, seconds, status_every, download_every):
    """Runs the soak; (exit status, figures)."""
    image = os.path.join(build, "plc", "plc_demo", "image128.bin")
    with tempfile.TemporaryDirectory(prefix="demo-soak-") as folder:
        demo = Demo(build, folder)
        try:
            port = demo.wait_running(120)
            if port is None:
                print("demo soak: the demo did not come up\n" + demo.output()[-2000:] +
                      demo.errors()[-2000:])
                return 1, {}
            pid = demo.process.pid
            # The boot's own allocations settle before the first reading.
            time.sleep(5)
            start_kb = resident_kb(pid)
            counts = {"status": 0, "download": 0, "start": 0}
            failures = []
            began = time.monotonic()
            next_status = next_download = began
            while time.monotonic() - began < seconds and alive(demo.process):
                now = time.monotonic()
                if now >= next_download:
                    for verb in (("download", image), ("start",)):
                        ok, text = client(demo, port, *verb)
                        counts[verb[0]] += 1
                        if not ok:
                            failures.append("%s: %s" % (verb[0], text))
                    next_download = time.monotonic() + download_every
                elif now >= next_status:
                    ok, text = client(demo, port, "status")
                    counts["status"] += 1
                    if not ok:
                        failures.append("status: " + text)
                    next_status = time.monotonic() + status_every
                else:
                    time.sleep(min(next_status, next_download) - now)
            ran = time.monotonic() - began
            end_kb = resident_kb(pid)
            survived = alive(demo.process)
        finally:
            demo.stop()
        errors = demo.errors()
    failed_reads = len(re.findall(r"^read .* failed", errors, re.M))
    requests = sum(counts.values())
    print("demo soak of %s: %.0f s" % (build, ran))
    print("  link requests: %d status, %d downloads, %d starts, %d failed" %
          (counts["status"], counts["download"], counts["start"], len(failures)))
    for failure in failures[:10]:
        print("    " + failure)
    print("  HMI reads failed: %d" % failed_reads)
    figures = {
        "demo soak: link requests failed [requests]": len(failures),
        "demo soak: link requests failed / link requests sent": len(failures) / max(requests, 1),
        "demo soak: HMI reads failed [reads]": failed_reads,
    }
    if start_kb and end_kb:
        print("  HMI.EXE resident memory: start %.1f MB, end %.1f MB, ratio %.3f" %
              (start_kb / 1024, end_kb / 1024, end_kb / start_kb))
        memory = "demo soak: HMI.EXE resident memory after %.0f s" % ran
        figures[memory + " [MB]"] = end_kb / 1024
        figures[memory + " / at the start"] = end_kb / start_kb
    if not survived:
        print("  HMI.EXE died:\n" + errors[-3000:])
        return 1, figures
    return 0, dict(figures, real_time=ran)


def write_report(path, figures):
    """The report a Google Benchmark program writes, with one run."""
    ran = figures.pop("real_time", 0)
    run = {"name": "demo_soak", "run_name": "demo_soak", "run_type": "iteration",
           "repetitions": 1, "iterations": 1, "real_time": ran, "cpu_time": ran,
           "time_unit": "s"}
    run.update(figures)
    context = {"num_cpus": os.cpu_count(), "load_avg": list(os.getloadavg())}
    with open(path, "w") as out:
        json.dump({"context": context, "benchmarks": [run]}, out, indent=2)


def seconds_of(text):
    """Google Benchmark's minimum time: "0.5" or "0.5s"."""
    return float(text[:-1] if text.endswith("s") else text)


def main():
    # A stop from outside ends the demo too (the clean-up of soak runs).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build folder (build/i386 or build/release)")
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--status-every", type=float, default=1)
    parser.add_argument("--download-every", type=float, default=5)
    parser.add_argument("--benchmark_min_time")
    parser.add_argument("--benchmark_out")
    args, rest = parser.parse_known_args()
    unknown = [a for a in rest if not a.startswith("--benchmark_")]
    if unknown:
        parser.error("unknown arguments: " + " ".join(unknown))
    seconds = args.seconds
    if seconds is None:
        brief = args.benchmark_min_time is not None and seconds_of(args.benchmark_min_time) < 0.1
        seconds = 20 if brief else 600
    status, figures = soak(os.path.abspath(args.build), seconds, args.status_every,
                           args.download_every)
    if args.benchmark_out and status == 0:
        write_report(args.benchmark_out, figures)
    return status


if __name__ == "__main__":
    sys.exit(main())
