#!/usr/bin/env python3
"""The real check with every record on and its endpoint scraped every 100 ms,
side by side with the same run plain and with every record but no scrape,
at -i 100 for 64, 8 and 1 boards of the simulated `boards 64` set: CPU per
board cycle against the floor of the cycle's waits, skipped boundaries, and,
in a second set of shorter runs with the simulated library's trace, the
shortest gap between two register accesses of a cycle.

The CPU is the whole process's (every thread, /proc/PID/stat) over a window
from 5 s after the start to 5 s before the end, so a run's start and end
(loading the library, setting the boards up, the records' first and last
writes, the final report of the whole run) are left out and what a long
run pays every minute (the report's rewrite, the metrics file's every 5 s)
is in it once the window spans a minute. The window's cycles are the run's
cycles in proportion to its time: exact for a run that skipped no
boundary.

Usage: records_cpu.py CHECK [SECONDS [BOARDS...]]
(SECONDS per run, default 75, at least 20; BOARDS default 64 8 1)
The three runs of a set start together, so all see the same machine."""

import json, os, subprocess, sys, tempfile, threading, time

from scraping import floor_us, free_port, scrape_every_100ms

check = sys.argv[1]
seconds = max(20, int(sys.argv[2])) if len(sys.argv) > 2 else 75
traced_seconds = 20
margin = 5  # seconds left out at either end
sizes = [int(b) for b in sys.argv[3:]] or [64, 8, 1]
work = tempfile.mkdtemp(prefix="records-cpu-")
scenario = os.path.join(work, "rack.scn")
open(scenario, "w").write("boards 64\n")

def min_gap_us(trace):
    """The shortest gap between two register accesses of a cycle, but the one
    from its configuration read to its start write (no wait between), and
    how many gaps there were."""
    shortest, gaps, last = None, 0, None
    with open(trace) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) < 2 or not fields[1].startswith("PIO_"):
                continue
            t = int(fields[0])
            start = (fields[1] == "PIO_Out32" and fields[3:5] == ["0x00", "0x00000040"])
            if last is not None and not start:
                gap = t - last
                shortest = gap if shortest is None else min(shortest, gap)
                gaps += 1
            last = t
    return shortest, gaps

MODES = ("plain", "records", "scraped")

def process_cpu_s(pid):
    """The CPU of every thread the process has had so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def window(runs, length, cpu):
    """Each run's CPU and the time between two readings, margin seconds
    after the start and before the end."""
    time.sleep(margin)
    first = {mode: process_cpu_s(p.pid) for mode, (p, _) in runs.items()}
    begun = time.monotonic()
    time.sleep(length - 2 * margin)
    last = {mode: process_cpu_s(p.pid) for mode, (p, _) in runs.items()}
    cpu["s"] = time.monotonic() - begun
    for mode in runs:
        cpu[mode] = last[mode] - first[mode]

def pair(boards, traced):
    """Runs plain, with every record and with every record scraped, together;
    their figures."""
    runs = {}
    port = free_port()
    stop = threading.Event()
    served = [0]
    length = traced_seconds if traced else seconds
    for mode in MODES:
        folder = os.path.join(work, "%s-%d-%d" % (mode, boards, traced))
        os.mkdir(folder)
        args = [check, "-b", "0-%d" % (boards - 1), "-i", "100", "-t", "%ds" % length, "--json",
                "--no-progress"]
        if mode != "plain":
            listen = port if mode == "scraped" else free_port()
            args += ["--events", folder + "/events.jsonl", "--junit", folder + "/junit.xml",
                     "--report", folder + "/report.html", "--metrics-file",
                     folder + "/fifo-depth.prom", "--metrics-listen", "127.0.0.1:%d" % listen]
        env = dict(os.environ, TARNIX_SIM_SCENARIO=scenario)
        env.pop("TARNIX_SIM_TRACE", None)
        if traced:
            env["TARNIX_SIM_TRACE"] = folder + "/trace"
        out = open(folder + "/out", "w")
        runs[mode] = (subprocess.Popen(args, stdout=out, env=env), folder)
    cpu = {}
    reader = threading.Thread(target=window, args=(runs, length, cpu))
    reader.start()
    time.sleep(0.3)
    scraper = threading.Thread(target=scrape_every_100ms, args=(port, stop, served))
    scraper.start()
    reader.join()
    figures = {}
    for mode, (process, folder) in runs.items():
        _, status, _ = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            sys.exit("%s run of %d boards: status %d" % (mode, boards, process.returncode))
        summary = json.loads(open(folder + "/out").read().splitlines()[-1])
        cycles = sum(b["cycles"] for b in summary["boards"])
        figures[mode] = {"cpu": cpu[mode] * 1e6 / (cycles * cpu["s"] / length),
                         "skipped": summary["skipped_boundaries"]}
        if traced:
            figures[mode]["gap"] = min_gap_us(folder + "/trace")
    stop.set()
    scraper.join()
    figures["scraped"]["scrapes"] = served[0]
    return figures

print("load before: %s" % open("/proc/loadavg").read().strip())
print("| boards | run | CPU per board cycle | x floor of waits | skipped | shortest gap (gaps), traced runs | skipped, traced runs |")
print("|---|---|---|---|---|---|---|")
for boards in sizes:
    plain = pair(boards, False)
    traced = pair(boards, True)
    for mode in MODES:
        f, t = plain[mode], traced[mode]
        gap, gaps = t["gap"]
        label = {"plain": "plain", "records": "every record, unscraped",
                 "scraped": "every record, %d scrapes" % f.get("scrapes", 0)}[mode]
        print("| %d | %s | %.1f us | %.3f | %d | %s us (%d) | %d |" % (
            boards, label, f["cpu"], f["cpu"] / floor_us(boards), f["skipped"], gap, gaps,
            t["skipped"]), flush=True)
print("load after: %s" % open("/proc/loadavg").read().strip())
subprocess.run(["rm", "-rf", work])
