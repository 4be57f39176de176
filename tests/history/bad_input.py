"""Stores and station files the check cannot use: status 2 with a clear
message, before any board is touched (the simulated library's trace holds
no reset)."""

import os
import socket
import sqlite3
import subprocess
import tempfile
import time
from pathlib import Path

from lib import CHECK, expect, run, station


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def history_store(path, version=None):
    subprocess.run([CHECK, "--no-progress", "--history", path], capture_output=True, check=True)
    if version is not None:
        with sqlite3.connect(path) as db:
            db.execute(f"PRAGMA user_version = {version}")


def main():
    with tempfile.TemporaryDirectory() as folder:
        f = Path(folder)
        (f / "text.sqlite").write_text("not a database at all, just some text\n" * 20)
        history_store(str(f / "newer.sqlite"), version=99)
        history_store(str(f / "locked.sqlite"))
        bad_station = f / "bad.toml"
        bad_station.write_text('name = "A"\n[slot.0]\nserial = "S"\n[slot.1]\nserial = "S"\n')
        far_slot = station(folder, "Far", {7: ("S7", "L")})
        unused = free_port()

        # A writer that holds the store for longer than the check waits.
        locker = sqlite3.connect(str(f / "locked.sqlite"), isolation_level=None)
        locker.execute("BEGIN EXCLUSIVE")
        locker.execute("INSERT INTO runs (run_id, station, host, pid, start_utc, status,"
                       " command_line, version) VALUES ('x', 's', 'h', 1, 't', 'completed', '', '')")

        # clang-format off
        rows = [
            (["--history", str(f / "text.sqlite")],   "it holds text starting 'not a database at all, just some text', not an SQLite store"),
            (["--history", str(f / "newer.sqlite")],  "the history's schema is version 99, newer than this program's 2"),
            (["--history", str(f / "locked.sqlite")], "database is locked (another program holds it longer than 5 s)"),
            (["--history", str(f / "missing" / "h.sqlite")], "unable to open database file"),
            (["--history", f"postgresql://fifo@127.0.0.1:{unused}/history"],
                                                      f"history: postgresql://fifo@127.0.0.1:{unused}/history: connection to server at \"127.0.0.1\", port {unused} failed: Connection refused"),
            (["--history", f"postgresql://fifo:secret@127.0.0.1:{unused}/history"],
                                                      f"history: postgresql://fifo:***@127.0.0.1:{unused}/history:"),
            (["--station", str(bad_station)],         f"{bad_station}:4: serial \"S\" is on slots 0 and 1"),
            (["--station", far_slot],                 f"{far_slot}:3: slot 7: the board library does not report it (it reports boards 0 to 1)"),
        ]
        failures = []
        for args, message in rows:
            trace = f / "trace.txt"
            trace.unlink(missing_ok=True)
            started = time.monotonic()
            result = subprocess.run([CHECK, "--no-progress", "-n", "1", *args], capture_output=True,
                                    text=True, timeout=60,
                                    env={**os.environ, "TARNIX_SIM_TRACE": str(trace)})
            touched = trace.exists() and "BRD_Reset" in trace.read_text()
            if result.returncode != 2 or message not in result.stderr or touched \
                    or "secret" in result.stderr:
                failures.append(f"{args}: status {result.returncode}, touched {touched},"
                                f" {time.monotonic() - started:.1f} s:\n{result.stderr}")
        locker.execute("ROLLBACK")
        locker.close()
        expect(not failures, "\n".join(failures))
    print("ok")


if __name__ == "__main__":
    run(main)
