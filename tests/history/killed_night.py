"""A killed night keeps its findings: a check running under another name,
with a failing board, is left running by every history command on the host;
after its running row's first update (a minute in) it is killed with
SIGKILL, and the store holds its counts, fault kinds, first fault and
board-hours. The store is then read by a user who cannot write it or its
folder, and left as it was."""

import hashlib
import os
import signal
import sqlite3
import subprocess
import tempfile
import time
from pathlib import Path

from lib import CHECK, HISTORY, check, expect, history, rows, run, scenario, station


def main():
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        store = str(Path(folder) / "history.sqlite")
        rack = station(folder, "Rack K", {0: ("K-0", "L1"), 1: ("K-1", "L1")})
        failing = scenario(folder, "boards 2\nfault shortfall 3 from 1 board 1\n")
        renamed = Path(folder) / "burn-in"
        renamed.symlink_to(CHECK)
        env = {**os.environ, "TARNIX_SIM_SCENARIO": failing}
        night = subprocess.Popen([str(renamed), "--no-progress", "--station", rack, "-b", "0-1",
                                  "-i", "100", "-t", "600", "--history", store],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        try:
            deadline = time.monotonic() + 120
            updated = None
            while time.monotonic() < deadline and not updated:
                time.sleep(1)
                # Every history command marks killed runs: this one is alive.
                status, out, err = history(["--store", store, "board", "K-1"])
                expect(status == 0 and rows(out)[-1][1] == "RUNNING",
                       f"the live check under another name: {out} {err}")
                with sqlite3.connect(store) as db:
                    updated = db.execute("SELECT cycles, wrong_cycles, fault_kinds,"
                                         " first_fault_utc FROM board_runs WHERE serial = 'K-1'"
                                         " AND cycles > 0").fetchone()
            expect(updated is not None, "no update of the running row in two minutes")
            expect(night.poll() is None, f"the check ended: {night.returncode}")
        finally:
            night.send_signal(signal.SIGKILL)
            night.communicate()

        status, out, err = history(["--store", store, "board", "K-1"])
        expect(status == 0 and rows(out)[-1][1] == "KILLED" and rows(out)[-1][5] == "count",
               f"the killed run with its fault: {out} {err}")
        with sqlite3.connect(store) as db:
            cycles, wrong, kinds, first = db.execute(
                "SELECT cycles, wrong_cycles, fault_kinds, first_fault_utc FROM board_runs"
                " WHERE serial = 'K-1'").fetchone()
            expect(cycles >= 500 and wrong == cycles and kinds == "count" and first,
                   f"K-1's findings: {cycles} {wrong} {kinds} {first}")
            seconds = db.execute("SELECT run_seconds FROM runs").fetchone()[0]
            expect(seconds is not None and seconds >= 55, f"the run's time so far: {seconds}")
            hours = db.execute("SELECT seconds, failures FROM board_summaries"
                               " WHERE serial = 'K-1'").fetchone()
            expect(hours[0] >= 55, f"K-1's board-hours: {hours}")

        # A check's clean end leaves no journal files; then a user who can
        # write neither the store nor its folder reads it, unchanged.
        status, out, err = check(["--station", rack, "-b", "0-1", "-n", "1", "--history", store])
        expect(status == 0, err)
        os.chmod(store, 0o644)
        before = hashlib.sha256(Path(store).read_bytes()).hexdigest()
        for command in (["boards"], ["board", "K-1"], ["lots"], ["pareto"]):
            result = subprocess.run(["runuser", "-u", "nobody", "--", HISTORY, "--store", store,
                                     *command], capture_output=True, text=True, timeout=60)
            expect(result.returncode == 0 and result.stderr == "",
                   f"{command} as nobody: {result.stderr}")
        result = subprocess.run(["runuser", "-u", "nobody", "--", HISTORY, "--store", store,
                                 "boards"], capture_output=True, text=True, timeout=60)
        expect([r[0] for r in rows(result.stdout)] == ["K-0", "K-1"], result.stdout)
        expect(hashlib.sha256(Path(store).read_bytes()).hexdigest() == before, "unchanged")
    print("ok")


if __name__ == "__main__":
    run(main)
