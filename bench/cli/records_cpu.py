#!/usr/bin/env python3
"""The real check with every record on and its endpoint scraped every 100 ms,
side by side with the same run plain, at -i 100 for 64, 8 and 1 boards of
the simulated `boards 64` set: CPU per board cycle (the process's, from
wait4) against the floor of the cycle's waits, skipped boundaries, and, in
a second pair of runs with the simulated library's trace, the shortest gap
between two register accesses of a cycle. A run's start and end (loading
the library, setting the boards up, the records' first and last writes)
are taken out: the CPU of the same pair with one round (-n 1) is
subtracted, and its cycles.

Usage: records_cpu.py CHECK [SECONDS]   (SECONDS per run, default 30)
Both runs of a pair start together, so both see the same machine."""

import json, os, socket, subprocess, sys, tempfile, threading, time

check = sys.argv[1]
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
work = tempfile.mkdtemp(prefix="records-cpu-")
scenario = os.path.join(work, "rack.scn")
open(scenario, "w").write("boards 64\n")

# The waits of a right-count cycle: 34 of 30 us on the set's 8-channel
# boards (even indices), 18 on its 4-channel ones (odd).
def floor_us(boards):
    return sum(1020 if b % 2 == 0 else 540 for b in range(boards)) / boards

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port

def scrape_every_100ms(port, stop, served):
    next_time = time.monotonic()
    while not stop.is_set():
        next_time += 0.1
        time.sleep(max(0, next_time - time.monotonic()))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                s.sendall(b"GET /metrics HTTP/1.0\r\n\r\n")
                answer = b""
                while chunk := s.recv(65536):
                    answer += chunk
            served[0] += answer.startswith(b"HTTP/1.1 200")
        except OSError:
            pass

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

def pair(boards, traced, one_round=False):
    """Runs plain and with every record, together; their figures."""
    runs = {}
    port = free_port()
    stop = threading.Event()
    served = [0]
    for mode in ("plain", "records"):
        folder = os.path.join(work, "%s-%d-%d-%d" % (mode, boards, traced, one_round))
        os.mkdir(folder)
        limit = ["-n", "1"] if one_round else ["-t", "%ds" % seconds]
        args = [check, "-b", "0-%d" % (boards - 1), "-i", "100", *limit, "--json", "--no-progress"]
        if mode == "records":
            args += ["--events", folder + "/events.jsonl", "--junit", folder + "/junit.xml",
                     "--report", folder + "/report.html", "--metrics-file",
                     folder + "/fifo-depth.prom", "--metrics-listen", "127.0.0.1:%d" % port]
        env = dict(os.environ, TARNIX_SIM_SCENARIO=scenario)
        env.pop("TARNIX_SIM_TRACE", None)
        if traced:
            env["TARNIX_SIM_TRACE"] = folder + "/trace"
        out = open(folder + "/out", "w")
        runs[mode] = (subprocess.Popen(args, stdout=out, env=env), folder)
    time.sleep(0.3)
    scraper = threading.Thread(target=scrape_every_100ms, args=(port, stop, served))
    scraper.start()
    figures = {}
    for mode, (process, folder) in runs.items():
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            sys.exit("%s run of %d boards: status %d" % (mode, boards, process.returncode))
        summary = json.loads(open(folder + "/out").read().splitlines()[-1])
        cycles = sum(b["cycles"] for b in summary["boards"])
        figures[mode] = {"cpu_s": usage.ru_utime + usage.ru_stime,
                         "skipped": summary["skipped_boundaries"], "cycles": cycles}
        if traced:
            figures[mode]["gap"] = min_gap_us(folder + "/trace")
    stop.set()
    scraper.join()
    figures["records"]["scrapes"] = served[0]
    return figures

print("load before: %s" % open("/proc/loadavg").read().strip())
print("| boards | run | CPU per board cycle | x floor of waits | skipped | shortest gap (gaps), traced runs | skipped, traced runs |")
print("|---|---|---|---|---|---|---|")
for boards in (64, 8, 1):
    plain = pair(boards, False)
    ends = pair(boards, False, one_round=True)
    traced = pair(boards, True)
    for mode in ("plain", "records"):
        f, t, e = plain[mode], traced[mode], ends[mode]
        f["cpu"] = (f["cpu_s"] - e["cpu_s"]) * 1e6 / (f["cycles"] - e["cycles"])
        gap, gaps = t["gap"]
        label = "plain" if mode == "plain" else "every record, %d scrapes" % f["scrapes"]
        print("| %d | %s | %.1f us | %.3f | %d | %s us (%d) | %d |" % (
            boards, label, f["cpu"], f["cpu"] / floor_us(boards), f["skipped"], gap, gaps,
            t["skipped"]))
print("load after: %s" % open("/proc/loadavg").read().strip())
subprocess.run(["rm", "-rf", work])
