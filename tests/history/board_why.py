"""The history says why a board failed: `board SERIAL` gives per run the
cycles, wrong cycles, fault kinds with their counts, the first fault's time,
the run's duration, and the fault-replay files, report and event log as
absolute paths, though the check named them relative to where it ran;
--json the same. --since takes dates, times and relative forms or refuses
with status 2; an unknown serial, lot or station is said, status 1."""

import json
import tempfile
from pathlib import Path

from lib import check, expect, history, rows, run, scenario, station


def main():
    with tempfile.TemporaryDirectory() as folder:
        store = str(Path(folder) / "history.sqlite")
        rack = station(folder, "Rack W", {0: ("W-0", "L1"), 1: ("W-1", "L1")})
        failing = scenario(folder, "boards 2\nfault shortfall 3 from 2 board 1\n")
        Path(folder, "replays").mkdir()
        status, out, err = check(["--station", rack, "-b", "0-1", "-i", "0", "-n", "4",
                                  "--history", store, "--fault-replays", "replays",
                                  "--report", "r.html", "--events", "e.jsonl"], failing,
                                 cwd=folder)
        expect(status == 1, f"the failing run: {status} {err}")

        status, out, err = history(["--store", store, "board", "W-1"])
        expect(status == 0, err)
        heading = out.splitlines()[0].split("\t")
        line = dict(zip(heading, rows(out)[0]))
        expect(line["verdict"] == "FAIL" and line["cycles"] == "4" and line["wrong_cycles"] == "3"
               and line["fault_counts"] == "count 3 (short 3, over 0)" and line["slot"] == "1"
               and line["station"] == "Rack W", line)
        expect(line["first_fault"].startswith(line["start"][:10]), line)
        expect(float(line["duration_s"]) > 0, line)
        replays = line["fault_replays"].split(" ")
        expect(len(replays) == 3 and all(p.startswith(f"{folder}/replays/") and Path(p).is_file()
                                         for p in replays), replays)
        expect(line["report"] == f"{folder}/r.html" and line["events"] == f"{folder}/e.jsonl",
               line)

        status, out, err = history(["--store", store, "--json", "board", "W-1"])
        expect(status == 0, err)
        board = json.loads(out)["runs"][0]
        expect(board["wrong_cycles"] == 3 and board["shortfalls"] == 3 and board["cycles"] == 4
               and board["fault_replays"] == sorted(replays)
               and board["report"] == f"{folder}/r.html" and board["first_fault"], board)
        status, out, err = history(["--store", store, "--json", "board", "W-0"])
        board = json.loads(out)["runs"][0]
        expect(board["verdict"] == "PASS" and board["first_fault"] is None
               and board["fault_replays"] == [], board)

        # --since: the run is today's; tomorrow's date leaves it out.
        for since, found in (("yesterday", 1), ("today", 1), ("7d", 1), ("12h", 1),
                             ("2000-01-01", 1), ("2000-01-01T23:59", 1),
                             ("2000-01-01 23:59:59.5Z", None), ("2999-01-01", 0),
                             ("2999-01-01T00:00:00Z", 0), ("2026-02-30", None),
                             ("2026-12-01T24:00", None), ("last week", None), ("7", None)):
            status, out, err = history(["--store", store, f"--since={since}", "board", "W-1"])
            if found is None:
                expect(status == 2 and f"invalid --since '{since}'" in err, f"{since}: {err}")
            else:
                expect(status == 0 and len(rows(out)) == found, f"{since}: {status} {out} {err}")

        # Names the store never saw: said, status 1.
        for args, message in ((["board", "W-9"], "no board with serial 'W-9'"),
                              (["--lot=L9", "lots"], "no lot 'L9'"),
                              (["--station=Rack Q", "boards"], "no station 'Rack Q'")):
            status, out, err = history(["--store", store, *args])
            expect(status == 1 and message in err and out == "", f"{args}: {status} {err}")
    print("ok")


if __name__ == "__main__":
    run(main)
