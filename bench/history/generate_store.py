#!/usr/bin/python3
"""Generates a history store of RUNS runs of 64 boards (default 100000) on
SQLite for the figure of `fifo-depth-history boards` (bench/README.md).

    generate_store.py CHECK STORE [RUNS]

CHECK (fifo-depth-check) makes the store's schema with one run of the
simulated library, which is then removed; the runs are made in SQL. Eight
stations take turns, a run every 15 minutes; a board sits in its slot for
ten of its station's runs, so the store holds RUNS * 6.4 serials; about one
board run in 37 fails (a wrong count)."""

import os
import sqlite3
import subprocess
import sys
import time

SLOTS = 64
STATIONS = 8
RUNS_PER_BOARD = 10


def main():
    check, store = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(store + suffix):
            os.remove(store + suffix)
    subprocess.run([check, "--no-progress", "-n", "1", "--history", store], check=True,
                   stdout=subprocess.DEVNULL)
    started = time.monotonic()
    db = sqlite3.connect(store)
    db.executescript(f"""
DELETE FROM board_faults; DELETE FROM board_runs; DELETE FROM runs; DELETE FROM board_summaries;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {runs - 1})
INSERT INTO runs (run_id, station, operator, host, pid, start_utc, end_utc, planned_cycles,
                  planned_seconds, run_seconds, end_reason, status, exit_status, command_line,
                  version)
SELECT printf('%08x-0000-4000-8000-%012x', i, i), 'Rack ' || (i % {STATIONS}), 'bench', 'bench',
       1, strftime('%Y-%m-%dT%H:%M:%S.000Z', 1735689600 + i * 900, 'unixepoch'),
       strftime('%Y-%m-%dT%H:%M:%S.000Z', 1735689600 + i * 900 + 28800, 'unixepoch'), NULL, 28800, 28800.0,
       'duration', 'completed', 0, 'fifo-depth-check -b all -t 8h', 'bench'
FROM n;
COMMIT;
""")
    db.executescript(f"""
BEGIN;
WITH RECURSIVE s(slot) AS (SELECT 0 UNION ALL SELECT slot + 1 FROM s WHERE slot < {SLOTS - 1})
INSERT INTO board_runs (run_id, slot, serial, part, lot, name, verdict, cycles, wrong_cycles,
                        shortfalls, excesses, range_errors, fault_kinds, cycle_max_us,
                        cycle_p99_us, seconds)
SELECT run_id, slot, 'SN-' || board, 'FD-100', 'L' || (board / 1000), 'Simulated board',
       CASE WHEN failed THEN 'FAIL' ELSE 'PASS' END, 288000, CASE WHEN failed THEN 3 ELSE 0 END,
       0, 0, 0, CASE WHEN failed THEN 'count' ELSE '' END, 1100, 1050, 316.0
FROM (SELECT r.run_id, s.slot,
             ((r.rowid - 1) / {STATIONS} / {RUNS_PER_BOARD}) * {STATIONS * SLOTS}
             + ((r.rowid - 1) % {STATIONS}) * {SLOTS} + s.slot AS board,
             (r.rowid * {SLOTS} + s.slot) % 37 = 0 AS failed
      FROM runs r CROSS JOIN s);
INSERT INTO board_faults (run_id, slot, kind)
SELECT run_id, slot, 'count' FROM board_runs WHERE verdict = 'FAIL';
INSERT INTO board_summaries (serial, runs, seconds, failures, first_seen, last_seen, last_verdict,
                             stations)
SELECT serial, COUNT(*), SUM(run_seconds), SUM(verdict = 'FAIL'), MIN(start_utc), MAX(start_utc),
       (SELECT b2.verdict FROM board_runs b2 JOIN runs r2 ON r2.run_id = b2.run_id
        WHERE b2.serial = g.serial ORDER BY r2.start_utc DESC, r2.run_id DESC LIMIT 1),
       group_concat(DISTINCT station)
FROM (SELECT b.serial, b.verdict, r.run_seconds, r.start_utc, r.station
      FROM board_runs b JOIN runs r ON r.run_id = b.run_id) AS g
GROUP BY serial;
COMMIT;
""")
    counts = [db.execute(f"SELECT count(*) FROM {t}").fetchone()[0]
              for t in ("runs", "board_runs", "board_summaries")]
    db.close()
    print(f"{counts[0]} runs, {counts[1]} board runs, {counts[2]} serials in "
          f"{time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
