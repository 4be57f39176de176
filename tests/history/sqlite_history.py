"""The SQLite history with real parts: four simulated runs on one station,
one killed with SIGKILL mid-run and one with a failing board; two checks at
once on one file; the store passes integrity_check, and the history
program's boards, board, lots and pareto print the expected rows; merging
twice adds the runs once."""

import signal
import sqlite3
import tempfile
import time
from pathlib import Path

from lib import check, expect, history, rows, run, scenario, station

SLOTS = {0: ("SN-0", "L1"), 1: ("SN-1", "L1"), 2: ("SN-2", "L2"), 3: ("SN-3", "L2")}


def main():
    with tempfile.TemporaryDirectory() as folder:
        store = str(Path(folder) / "history.sqlite")
        rack = station(folder, "Rack A", SLOTS)
        four = scenario(folder, "boards 4\n")
        # Slot 2's board has a short count from its first cycle on.
        failing = scenario(folder, "boards 4\nfault shortfall 3 from 1 board 2\n")
        common = ["--station", rack, "-b", "0-3", "--history", store, "-i", "0"]

        status, out, err = check([*common, "-n", "3"], four)
        expect(status == 0, f"the first run passes: {status} {out} {err}")
        replays = Path(folder) / "replays"
        replays.mkdir()
        status, out, err = check([*common, "-n", "3", "--fault-replays", str(replays)], failing)
        expect(status == 1, f"the second run fails: {status} {err}")
        expect('board 2 "Simulated board 2, 8 ch ±12 V" SN SN-2: FAIL' in out, out)
        # Each wrong cycle's file, named by the station and the slot's serial,
        # is in the history with its board: the completion kept them.
        written = sorted(str(p) for p in replays.iterdir())
        expect(len(written) == 3, f"a file a wrong cycle: {written}")
        for path in written:
            expect(Path(path).name.startswith("Rack_A-2-SN-2-"), f"named by station and serial: {path}")
        with sqlite3.connect(store) as db:
            stored = db.execute("SELECT slot, kind, path FROM board_run_files ORDER BY path").fetchall()
        expect(stored == [(2, "fault_replay", path) for path in written], f"stored: {stored}")

        killed = check([*common, "-n", "100000", "-i", "50"], four, wait=False)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with sqlite3.connect(store) as db:
                if db.execute("SELECT count(*) FROM runs WHERE status = 'running'").fetchone()[0]:
                    break
            time.sleep(0.05)
        time.sleep(0.3)  # mid-run: rounds are going on
        killed.send_signal(signal.SIGKILL)
        killed.communicate()

        status, out, err = check([*common, "-n", "2"], four)
        expect(status == 0, f"the fourth run passes: {status} {err}")

        with sqlite3.connect(store) as db:
            expect(db.execute("PRAGMA integrity_check").fetchone()[0] == "ok", "integrity")
            expect(db.execute("PRAGMA journal_mode").fetchone()[0] == "wal", "WAL journal")
            statuses = sorted(s for (s,) in db.execute("SELECT status FROM runs"))
            expect(statuses == ["completed", "completed", "completed", "killed"], statuses)
            boards = db.execute("SELECT count(*) FROM board_runs").fetchone()[0]
            expect(boards == 16, f"four boards a run: {boards}")

        status, out, err = history(["--store", store, "board", "SN-2"])
        expect(status == 0, err)
        # start, verdict, station, slot, lot, faults: oldest first.
        runs = [(r[1], r[2], r[3], r[4], r[5]) for r in rows(out)]
        expect(runs == [("PASS", "Rack A", "2", "L2", ""), ("FAIL", "Rack A", "2", "L2", "count"),
                        ("KILLED", "Rack A", "2", "L2", ""), ("PASS", "Rack A", "2", "L2", "")],
               f"board SN-2: {runs}")

        status, out, err = history(["--store", store, "boards"])
        expect(status == 0, err)
        table = {r[0]: r for r in rows(out)}
        expect(sorted(table) == ["SN-0", "SN-1", "SN-2", "SN-3"], out)
        expect(table["SN-2"][1] == "4" and table["SN-2"][3] == "PASS" and table["SN-2"][4] == "1",
               f"SN-2: 4 runs, last PASS, 1 failure: {table['SN-2']}")
        expect(table["SN-0"][4] == "0" and table["SN-0"][7] == "Rack A", table["SN-0"])

        status, out, err = history(["--store", store, "lots"])
        expect(status == 0, err)
        # L2: SN-2 failed once, passed its last run, passed its first.
        expect(rows(out) == [["L1", "2", "0", "100.0 %", "100.0 %"],
                             ["L2", "2", "1", "100.0 %", "100.0 %"]], out)
        status, out, err = history(["--store", store, "--lot", "L2", "--json", "boards"])
        expect(status == 0 and '"serial":"SN-2"' in out and "SN-0" not in out, out)

        status, out, err = history(["--store", store, "pareto"])
        expect(status == 0, err)
        expect(out.splitlines() == ["by kind", "  count\t1", "by slot",
                                    "  Rack A\tslot 2\t1\t1 serials", "by station",
                                    "  Rack A\t1"], out)

        # Two checks at once on one file: both land.
        both = [check([*common, "-n", "20"], four, wait=False) for _ in range(2)]
        for process in both:
            process.communicate(timeout=60)
            expect(process.returncode == 0, f"a concurrent run: {process.returncode}")
        with sqlite3.connect(store) as db:
            expect(db.execute("SELECT count(*) FROM runs WHERE status = 'completed'").fetchone()[0]
                   == 5, "both concurrent runs completed")

        # Three different serials failing in one slot name it a suspect.
        suspect = str(Path(folder) / "suspect.sqlite")
        for serial in ("X-1", "X-2", "X-3"):
            rack_b = station(folder, "Rack B", {2: (serial, "L9")})
            check(["--station", rack_b, "-b", "0-3", "--history", suspect, "-n", "1"], failing)
        status, out, err = history(["--store", suspect, "pareto"])
        expect("suspect slot: Rack B slot 2: 3 different serials failed in it" in out, out)

        # Merging twice adds the runs once.
        merged = str(Path(folder) / "merged.sqlite")
        status, out, err = history(["merge", store, suspect, "--into", merged])
        expect(status == 0 and out == f"9 of 9 runs added to '{merged}'\n", out + err)
        status, out, err = history(["merge", store, suspect, "--into", merged])
        expect(status == 0 and out == f"0 of 9 runs added to '{merged}'\n", out + err)
        with sqlite3.connect(merged) as db:
            expect(db.execute("SELECT count(*) FROM runs").fetchone()[0] == 9, "merged runs")
            expect(db.execute("SELECT count(*) FROM board_runs").fetchone()[0] == 6 * 4 + 3 * 4,
                   "merged boards")
            merged_files = db.execute("SELECT path FROM board_run_files ORDER BY path").fetchall()
            expect(merged_files == [(path,) for path in written], f"merged files: {merged_files}")

        # Pruning: the runs started before a time go, their boards' summaries
        # follow; a run still running stays, however old.
        with sqlite3.connect(merged) as db:
            db.execute("UPDATE runs SET start_utc = '2025-06-01T00:00:00.000Z'"
                       " WHERE station = 'Rack B' OR status = 'killed' OR run_id ="
                       " (SELECT run_id FROM runs WHERE station = 'Rack A' ORDER BY start_utc"
                       " LIMIT 1)")
            db.execute("UPDATE runs SET status = 'running' WHERE status = 'killed'")
        status, out, err = history(["--store", merged, "prune", "--before", "2026-01-01"])
        expect(status == 0 and out == "4 runs before 2026-01-01T00:00:00.000Z removed from"
               f" '{merged}'\n", out + err)
        with sqlite3.connect(merged) as db:
            expect(db.execute("SELECT count(*) FROM runs").fetchone()[0] == 5, "runs left")
            expect(db.execute("SELECT count(*) FROM board_runs b LEFT JOIN runs r"
                              " ON r.run_id = b.run_id WHERE r.run_id IS NULL").fetchone()[0]
                   == 0, "no board of a pruned run left")
            summaries = db.execute("SELECT serial, runs FROM board_summaries ORDER BY serial")
            summaries = summaries.fetchall()
            expect(summaries == [("SN-0", 5), ("SN-1", 5), ("SN-2", 5), ("SN-3", 5)],
                   f"the summaries follow: {summaries}")
        status, out, err = history(["--store", merged, "prune"])
        expect(status == 2 and "prune needs --before" in err, err)

        # The verdict words as stored decide: WARN passed, an older store's
        # ERROR (a board that never answered) failed.
        words = str(Path(folder) / "words.sqlite")
        status, out, err = check(["--station", rack, "-b", "0-3", "-n", "1", "--history", words],
                                 four)
        expect(status == 0, err)
        with sqlite3.connect(words) as db:
            db.execute("UPDATE board_runs SET verdict = 'WARN' WHERE serial = 'SN-0'")
            db.execute("UPDATE board_runs SET verdict = 'ERROR' WHERE serial = 'SN-2'")
        status, out, err = history(["--store", words, "lots"])
        expect(rows(out) == [["L1", "2", "0", "100.0 %", "100.0 %"],
                             ["L2", "2", "1", "50.0 %", "50.0 %"]], out)
    print("ok")


if __name__ == "__main__":
    run(main)
