"""What the scripts of bench/cli share: the simulated set's floor of waits,
a free port, and a scraper that keeps its connection as Prometheus does."""

import http.client, socket, time

def floor_us(boards):
    """The mean waits of a right-count cycle over `boards` boards of the
    `boards 64` set: 34 of 30 us on its 8-channel boards (even indices), 18
    on its 4-channel ones (odd)."""
    return sum(1020 if b % 2 == 0 else 540 for b in range(boards)) / boards

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port

def scrape_every_100ms(port, stop, served):
    """Scrapes /metrics every 100 ms until `stop` is set, counting the
    answers with status 200 in served[0]; keeps its connection from one
    scrape to the next."""
    next_time = time.monotonic()
    connection = None
    while not stop.is_set():
        next_time += 0.1
        time.sleep(max(0, next_time - time.monotonic()))
        try:
            if connection is None:
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
            connection.request("GET", "/metrics")
            answer = connection.getresponse()
            answer.read()
            served[0] += answer.status == 200
        except (OSError, http.client.HTTPException):
            connection = None
