#!/usr/bin/env python3
"""Whether idle and slow connections from one peer delay another's scrapes:
the check of 8 simulated boards listening on 127.0.0.1; from 127.0.0.1,
IDLE connections that send nothing (each opened again once the server drops
it) and SLOW ones that send a request a byte every half second; from
127.0.0.2, a scrape a second over a new connection. Prints each scrape's
time to a whole answer (the slowest, the median) and the boards' rounds in
the same time beside a run without the crowd.

Usage: starve_endpoint.py CHECK [SECONDS [IDLE [SLOW]]]
(SECONDS default 20, IDLE default 1000, SLOW default 100)"""

import os, re, resource, socket, statistics, subprocess, sys, tempfile, threading, time

from scraping import free_port

check = sys.argv[1]
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
idle_count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
slow_count = int(sys.argv[4]) if len(sys.argv) > 4 else 100
work = tempfile.mkdtemp(prefix="starve-endpoint-")
open(os.path.join(work, "rack.scn"), "w").write("boards 64\n")
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))


def scrape(port, source="127.0.0.2"):
    """Seconds to a whole answer, and board 0's cycles in it."""
    started = time.monotonic()
    s = socket.socket()
    s.settimeout(15)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    answer = b""
    while chunk := s.recv(65536):
        answer += chunk
    s.close()
    cycles = re.search(rb'^fifo_depth_cycles_total\{[^}]*board="0"[^}]*\} (\d+)$', answer, re.M)
    return time.monotonic() - started, int(cycles.group(1)) if cycles else -1


def crowd(port, stop):
    def connect():
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        return s
    idle = [connect() for _ in range(idle_count)]
    slow = [connect() for _ in range(slow_count)]
    sent = [0] * slow_count
    request = b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
    while not stop.is_set():
        for group in (idle, slow):
            for k, s in enumerate(group):
                try:
                    if s.recv(1) == b"":
                        raise OSError
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    group[k] = connect()
                    if group is slow:
                        sent[k] = 0
        for k, s in enumerate(slow):
            try:
                s.send(request[sent[k] % len(request):][:1])
                sent[k] += 1
            except OSError:
                pass
        time.sleep(0.5)
    for s in idle + slow:
        s.close()


def run(with_crowd):
    port = free_port()
    env = {**os.environ, "TARNIX_SIM_SCENARIO": os.path.join(work, "rack.scn")}
    process = subprocess.Popen([check, "--no-progress", "-b", "0-7", "-t", "%ds" % (seconds * 20 + 30),
                                "-i", "100", "--metrics-listen=127.0.0.1:%d" % port],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        for _ in range(100):
            try:
                scrape(port, "127.0.0.1")
                break
            except OSError:
                time.sleep(0.1)
        stop = threading.Event()
        thread = threading.Thread(target=crowd, args=(port, stop)) if with_crowd else None
        if thread:
            thread.start()
            time.sleep(2)
        times = []
        unanswered = 0
        _, first = scrape(port, "127.0.0.1")
        for _ in range(seconds):
            started = time.monotonic()
            try:
                took, _ = scrape(port)
                times.append(took)
            except OSError:
                unanswered += 1
            time.sleep(max(0, 1 - (time.monotonic() - started)))
        stop.set()
        if thread:
            thread.join()
        _, last = scrape(port, "127.0.0.1")
        return times, unanswered, last - first
    finally:
        process.terminate()
        process.wait()


for with_crowd in (False, True):
    times, unanswered, rounds = run(with_crowd)
    label = ("%d idle and %d slow connections from 127.0.0.1" % (idle_count, slow_count)
             if with_crowd else "no other connection")
    print("%s: %d scrapes from 127.0.0.2 answered, %d not (reset or over 15 s), slowest %.3f s,"
          " median %.4f s; board 0: %d cycles"
          % (label, len(times), unanswered, max(times, default=0),
             statistics.median(times) if times else 0, rounds))
