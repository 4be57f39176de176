#!/usr/bin/env python3
"""What a scrape every 100 ms costs the check's endpoint, beside what it
costs at the least: the check of BOARDS simulated boards with every record,
scraped over a kept connection, side by side with bench_scrape_floor's two
answerers of a text as long as the check's (bare sockets; civetweb with the
check's settings and a handler that only writes the text), each scraped the
same way. CPU per scrape from /proc/PID/task/*/schedstat over SECONDS: the
check's endpoint thread alone (metrics-http), the answerers' whole process; and each as a
share of a round's floor of waits (BOARDS cycles of the set's boards).

Usage: scrape_floor.py CHECK BENCH_SCRAPE_FLOOR [SECONDS [BOARDS]]
(SECONDS default 30, BOARDS default 8)"""

import glob, http.client, os, subprocess, sys, tempfile, threading, time

from scraping import floor_us, free_port, scrape_every_100ms

check, floor_program = sys.argv[1], sys.argv[2]
seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 30
boards = int(sys.argv[4]) if len(sys.argv) > 4 else 8
work = tempfile.mkdtemp(prefix="scrape-floor-")
open(os.path.join(work, "rack.scn"), "w").write("boards 64\n")
round_floor_us = round(floor_us(boards) * boards)

def thread_cpu_ns(pid, only_endpoint):
    total = 0
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            name = open(task + "/comm").read().strip()
            if only_endpoint and name != "metrics-http":
                continue
            total += int(open(task + "/schedstat").read().split()[0])
        except OSError:
            pass
    return total

def scrape(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
    connection.request("GET", "/metrics")
    return connection, connection.getresponse().read()

def wait_for(port):
    """The first answer with a text: the check's endpoint answers before its
    run has its boards."""
    for _ in range(100):
        try:
            connection, text = scrape(port)
            connection.close()
            if text:
                return text
        except OSError:
            pass
        time.sleep(0.05)
    sys.exit("no text on port %d" % port)

port = free_port()
env = dict(os.environ, TARNIX_SIM_SCENARIO=os.path.join(work, "rack.scn"))
env.pop("TARNIX_SIM_TRACE", None)
args = [check, "-b", "0-%d" % (boards - 1), "-i", "100", "-t", "%ds" % (seconds + 10), "--json",
        "--no-progress", "--events", work + "/events.jsonl", "--junit", work + "/junit.xml",
        "--report", work + "/report.html", "--metrics-file", work + "/fifo-depth.prom",
        "--metrics-listen", "127.0.0.1:%d" % port]
checked = subprocess.Popen(args, stdout=open(work + "/out", "w"), env=env)
text = wait_for(port)
programs = {"check's endpoint": (checked, port, True)}
for mode in ("bare", "civetweb"):
    p = free_port()
    process = subprocess.Popen([floor_program, mode, str(p), str(len(text))])
    wait_for(p)
    programs[mode] = (process, p, False)

stop = threading.Event()
served = {name: [0] for name in programs}
scrapers = [threading.Thread(target=scrape_every_100ms, args=(p, stop, served[name]))
            for name, (_, p, _) in programs.items()]
for s in scrapers:
    s.start()
time.sleep(2)
before = {name: thread_cpu_ns(proc.pid, only) for name, (proc, _, only) in programs.items()}
counted = {name: served[name][0] for name in programs}
time.sleep(seconds)
after = {name: thread_cpu_ns(proc.pid, only) for name, (proc, _, only) in programs.items()}
counted = {name: served[name][0] - counted[name] for name in programs}
stop.set()
for s in scrapers:
    s.join()

print("load: %s; %d boards, a text of %d bytes" % (
    open("/proc/loadavg").read().strip(), boards, len(text)))
print("| answerer | scrapes | CPU per scrape | share of a round's floor of waits (%d us) |" % round_floor_us)
print("|---|---|---|---|")
for name in programs:
    per = (after[name] - before[name]) / 1000 / max(1, counted[name])
    print("| %s | %d | %.0f us | %.2f %% |" % (name, counted[name], per, 100 * per / round_floor_us))
for name, (process, _, _) in programs.items():
    if name != "check's endpoint":
        process.kill()
checked.wait()
subprocess.run(["rm", "-rf", work])
