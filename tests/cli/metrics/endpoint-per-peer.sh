#!/usr/bin/env bash
# One peer's crowd holds a bounded share of the endpoint: with 200 idle and
# 50 slowloris connections from 127.0.0.1, the check holds at most 16 of
# them open, and scrapes from 127.0.0.2 are each answered whole (a scrape's
# time is a figure of bench/cli/starve_endpoint.py, not of this test).
. "$(dirname "$0")/lib.sh"

start_endpoint

"$PYTHON" - "$port" "$check_pid" "$fds_before" <<'PY' || fail "one peer held more than its share"
import os, socket, sys, time

port, pid, fds_before = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
crowd = []
for k in range(250):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    crowd.append(s)
    if k >= 200:
        time.sleep(0.002)
        try:
            s.send(b"G")  # a request begun, never ended
        except OSError:
            pass
time.sleep(1)
held = len(os.listdir("/proc/%d/fd" % pid)) - fds_before
if held > 16:
    sys.exit("the check holds %d connections of one peer" % held)
for _ in range(3):
    s = socket.socket()
    s.settimeout(20)
    s.bind(("127.0.0.2", 0))
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    answer = b""
    while chunk := s.recv(65536):
        answer += chunk
    s.close()
    if not answer.startswith(b"HTTP/1.1 200") or b"fifo_depth_cycles_total" not in answer:
        sys.exit("a scrape from another peer was answered: %r" % answer[:80])
for s in crowd:
    s.close()
print("one peer's 250 connections: %d held" % held)
PY

finish "$check_pid"
[ "$status" = 1 ] || fail "the check ended with status $status, not 1"
echo "ok"
