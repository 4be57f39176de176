#!/usr/bin/env bash
# No idle, slow or crowding connections starve the endpoint: with 20
# connections that send nothing, 8 kept after an answer that send nothing
# more, and one that sends a byte a second (each opened again as soon as
# the server drops it), every scrape is answered within a second; 3000
# connections at once leave the run going and its file descriptors as they
# were. A connection that does not ask to close is kept for the next scrape.
. "$(dirname "$0")/lib.sh"

start_endpoint

"$PYTHON" - "$port" "$check_pid" "$fds_before" <<'PY' || fail "the endpoint was starved"
import os, re, resource, socket, sys, threading, time

port, pid, fds_before = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])

def connect():
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    return s

def scrape():
    """Seconds to a whole answer, and the board 0 cycle count in it."""
    started = time.monotonic()
    s = connect()
    s.settimeout(5)
    s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    answer = b""
    while chunk := s.recv(65536):
        answer += chunk
    s.close()
    took = time.monotonic() - started
    text = answer.decode()
    if not text.startswith("HTTP/1.1 200"):
        sys.exit("scrape answered: " + text[:80])
    cycles = re.search(r'^fifo_depth_cycles_total\{[^}]*board="0"[^}]*\} (\d+)$', text, re.M)
    if not cycles:
        sys.exit("no cycles of board 0 in the answer")
    return took, int(cycles.group(1))

def read_answer(s):
    """One answer, read by its length: its header and body."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            raise OSError("the server closed the connection before answering")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            raise OSError("the server closed the connection mid-answer")
        body += chunk
    return head, body

def answer_on(s):
    """One answer on a kept connection."""
    head, body = read_answer(s)
    if not head.startswith(b"HTTP/1.1 200") or b"Connection: close" in head:
        sys.exit("a kept connection was answered: " + head.decode()[:120])
    return body

def kept():
    """A connection answered once and kept by the server."""
    s = connect()
    s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
    answer_on(s)
    return s

# Kept or closed as HTTP says, and the answer says which: a second
# request on the connection is answered only where it was kept.
for request, keep, told in [
    (b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n",                         True,  None),
    (b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",      False, b"close"),
    (b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n\r\n",    False, b"close"),
    (b"GET /metrics HTTP/1.0\r\n\r\n",                                    False, b"close"),
    (b"GET /metrics HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",           True,  b"keep-alive"),
]:
    s = connect()
    s.sendall(request)
    head, _ = read_answer(s)
    said = re.search(rb"\r\nConnection: ([^\r]*)", head)
    if (said.group(1) if said else None) != told:
        sys.exit("%r was answered with Connection: %r" % (request, said and said.group(1)))
    try:
        s.sendall(request)
        read_answer(s)
        again = True
    except OSError:
        again = False
    if again != keep:
        sys.exit("%r: a second request was %s" % (request, "answered" if again else "not answered"))
    s.close()

# Idle ones and kept ones, opened again once the server closes them.
stop = threading.Event()
idle = [connect() for _ in range(20)]
kept_idle = [kept() for _ in range(8)]
def reopen(sockets, opener):
    for k, s in enumerate(sockets):
        s.setblocking(False)
        try:
            if s.recv(1) == b"":
                s.close()
                sockets[k] = opener()
        except BlockingIOError:
            pass
        except OSError:
            sockets[k] = opener()
def keep_idle():
    while not stop.is_set():
        reopen(idle, connect)
        reopen(kept_idle, kept)
        time.sleep(0.05)
def trickle():
    request = b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
    while not stop.is_set():
        s = connect()
        try:
            for byte in request:
                if stop.is_set():
                    break
                s.sendall(bytes([byte]))
                time.sleep(1)
        except OSError:
            pass
        s.close()
threads = [threading.Thread(target=keep_idle), threading.Thread(target=trickle)]
for t in threads:
    t.start()
try:
    time.sleep(0.5)
    # Scrapes over more than twice the server's request limit, so that
    # dropped idle connections came back meanwhile.
    worst = 0
    for _ in range(6):
        took, _ = scrape()
        worst = max(worst, took)
        time.sleep(0.8)
    print("slowest scrape beside 20 idle, 8 kept and 1 slow connections: %.3f s" % worst)
    if worst >= 1:
        sys.exit("a scrape took %.3f s" % worst)
finally:
    stop.set()
    for t in threads:
        t.join()
    for s in idle + kept_idle:
        s.close()

# 3000 at once, held for a second, then closed.
resource.setrlimit(resource.RLIMIT_NOFILE, (4000, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
_, before = scrape()
crowd = []
for _ in range(3000):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    crowd.append(s)
time.sleep(1)
for s in crowd:
    s.close()
deadline = time.monotonic() + 30
while True:
    fds = len(os.listdir("/proc/%d/fd" % pid))
    if fds == fds_before:
        break
    if time.monotonic() > deadline:
        sys.exit("the check holds %d file descriptors, %d before the crowd" % (fds, fds_before))
    time.sleep(0.2)
took, after = scrape()
if after <= before:
    sys.exit("board 0 ran no cycle during the crowd: %d, then %d" % (before, after))
print("after 3000 connections: %d file descriptors as before, scrape %.3f s" % (fds, took))
PY

finish "$check_pid"
[ "$status" = 1 ] || fail "the check ended with status $status, not 1"
echo "ok"
