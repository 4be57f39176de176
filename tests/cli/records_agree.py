"""Every record of one run says the same of each board: the summary or the
JSON, the event log's end, the JUnit file, the report, the metrics file,
the history store and fifo-depth-history. Each row is a rack run through
the real check with every record on; each board of it is a case."""

import html
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from junitparser import Error, Failure, JUnitXml

CHECK = os.environ["CHECK"]
HISTORY = os.environ["HISTORY"]

# What each verdict is in each record: the one table of cli/README.md.
JUNIT = {"PASS": None, "WARN": None, "FAIL": "failure", "STOPPED": "error", "UNTESTED": "error"}
METRICS = {"PASS": "pass", "WARN": "warn", "FAIL": "fail", "STOPPED": "stopped",
           "UNTESTED": "not_tested"}
REPORT = {"PASS": "pass", "WARN": "warn", "FAIL": "fail", "STOPPED": "stopped",
          "UNTESTED": "untested"}

# Each run: its scenario, options, what stops it (seconds after the start,
# or None), its status, and per board the verdict, reason and the fault or
# warning kind that every record must give.
# Cycles are timed against limits at least 4 times away from them, so that a
# busy machine cannot move a board across a limit.
RUNS = [
    {
        "name": "faults",
        "scenario": "boards 9\n"
                    "fault shortfall 3 at 2 board 1\n"
                    "fault range 6 every 2 from 1 board 2\n"
                    "fault frozen from 5 board 3\n"
                    "board 4 absent\n"
                    "fault stuck0 0x00000004 from 1 board 5\n"
                    + "".join(f"fault frozen at {c} board 6\n" for c in range(20, 32))
                    + "fault stuck1 0x00007FFF from 1 board 7\n"
                    "fault stuck0 0x00008000 from 1 board 7\n"
                    "fault excess 2 at 7 board 8\n"
                    "fault range 3 at 7 board 8\n",
        "args": ["-b", "0-8", "-n", "120", "-i", "0"],
        "status": 1,
        "boards": {
            0: ("PASS", None),
            1: ("FAIL", "wrong count", "count"),
            2: ("FAIL", "data fault", "range"),
            3: ("FAIL", "data fault", "frozen_board"),
            4: ("FAIL", "no answer", "no_answer"),
            5: ("WARN", None, "still_bits"),
            6: ("WARN", None, "repeats"),
            7: ("WARN", None, "saturated"),
            8: ("FAIL", "wrong count and data fault", "range"),
        },
    },
    {
        "name": "options",
        "scenario": "boards 3\n"
                    "fault stuck0 0x00000004 from 1 board 1\n"
                    + "".join(f"fault frozen at {c} board 2\n" for c in range(20, 30)),
        "args": ["-b", "0-2", "-n", "120", "-i", "0", "--require-toggling=0x00FF",
                 "--max-repeats=8"],
        "boards": {0: ("PASS", None), 1: ("FAIL", "data fault", "stuck_bits"),
                   2: ("FAIL", "data fault", "frozen")},
        "status": 1,
    },
    {
        # A cycle of about 2.4 s: stalled against a limit of 0.5 s, slow
        # (over half the limit) against one of 4 s, plain against 60 s.
        "name": "stall",
        "scenario": "boards 1\nfault delay 150000 PIO_In32 at 1\n",
        "variants": [(["--max-cycle-time=500ms"], ("FAIL", "data fault", "stalled"), 1),
                     (["--max-cycle-time=4s"], ("WARN", None, "slow_cycles"), 0),
                     (["--max-cycle-time=60s"], ("PASS", None), 0)],
        "args": ["-b", "0", "-n", "3", "-i", "0"],
    },
    {
        # Found wrong, then stopped; right so far, then stopped.
        "name": "stopped",
        "scenario": "boards 2\nfault shortfall 2 from 1 board 0\n",
        "args": ["-b", "0-1", "-t", "1h", "-i", "100"],
        "stop": 2.0,
        "boards": {0: ("FAIL", "stopped after a failure", "count"), 1: ("STOPPED", "stopped")},
        "status": 1,
    },
    {
        # Stopped while board 1 is set up, before any cycle.
        "name": "before",
        "scenario": "boards 2\nfault delay 4000000 ADC_SetRate from 0 board 1\n",
        "args": ["-b", "0-1", "-t", "1h"],
        "stop": 1.0,
        "boards": {0: ("UNTESTED", "stopped"), 1: ("UNTESTED", "stopped")},
        "status": 143,
    },
]


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def station(folder, name, boards):
    text = f'name = "{name}"\noperator = "T. Tester"\n'
    for index in boards:
        text += (f'[slot.{index}]\nserial = "{name}-{index}"\npart = "FD-100"\n'
                 f'lot = "{name}-lot-{index}"\n')
    path = folder / "station.toml"
    path.write_text(text)
    return str(path)


def run_check(folder, run, args, boards, json_summary):
    scenario = folder / "run.scn"
    scenario.write_text(run["scenario"])
    files = {kind: folder / name for kind, name in [
        ("junit", "junit.xml"), ("report", "report.html"), ("events", "events.jsonl"),
        ("metrics", "metrics.prom"), ("history", "history.sqlite")]}
    command = [CHECK, "--no-progress", "--station", station(folder, run["name"], boards),
               *args, "--junit", str(files["junit"]), "--report", str(files["report"]),
               "--events", str(files["events"]), "--metrics-file", str(files["metrics"]),
               "--history", str(files["history"])]
    if json_summary:
        command.append("--json")
    environment = {**os.environ, "TARNIX_SIM_SCENARIO": str(scenario),
                   "XDG_STATE_HOME": str(folder / "state")}
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, env=environment)
    if run.get("stop"):
        time.sleep(run["stop"])
        process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=120)
    return process.returncode, out, err, files


def history_json(store, *args):
    result = subprocess.run([HISTORY, f"--store={store}", "--json", *args], capture_output=True,
                            text=True, timeout=60)
    expect(result.returncode == 0, f"fifo-depth-history {args}: {result.stderr}")
    return json.loads(result.stdout)


def kinds(board):
    """A JSON board's fault kinds as the history names them, and its warnings."""
    count = board["wrong_count"] > 0 and "no_answer" not in board["data_faults"]
    return ["count"] * count + board["data_faults"] + board["warnings"]


def records(run, folder, out, files, boards):
    """{board: {record: (verdict, reason or None, cycles, wrong)}}; a record
    that cannot tell a field gives None for it."""
    seen = {b: {} for b in boards}
    lines = out.splitlines()
    if lines and lines[-1].startswith("{"):
        for b in json.loads(lines[-1])["boards"]:
            seen[b["board"]]["json"] = (b["verdict"], b["reason"], b["cycles"], b["wrong_count"])
            seen[b["board"]]["json kinds"] = kinds(b)
    else:
        counts = {}
        for line in lines:
            # A rack's figures per board; one board's are the totals.
            m = re.match(r"(?:board (\d+): )?(cycles run|wrong count): (\d+)$", line)
            if m and (m[1] or len(boards) == 1):
                b = int(m[1]) if m[1] else next(iter(boards))
                counts.setdefault(b, {})[m[2]] = int(m[3])
            m = re.match(r'board (\d+) ".*" SN \S+: ([A-Z]+) \(', line)
            if m:
                b = int(m[1])
                c = counts.get(b, {})
                seen[b]["summary"] = (m[2], None, c.get("cycles run"), c.get("wrong count"))
    end = json.loads(files["events"].read_text().splitlines()[-1])
    expect(end["type"] == "end", end)
    for b in end["boards"]:
        seen[b["board"]]["events"] = (b["verdict"], b["reason"], b["cycles"], b["wrong_count"])
        seen[b["board"]]["events kinds"] = kinds(b)

    suite = next(iter(JUnitXml.fromfile(str(files["junit"]))))
    for case in suite:
        b = int(case.name.rsplit("-", 1)[1])  # named by the serial alone
        element, reason = None, None
        for result in case.result:
            if isinstance(result, (Failure, Error)):
                element = "failure" if isinstance(result, Failure) else "error"
                reason = result.type
        seen[b]["junit"] = (element, reason, None, None)
        properties = {p.get("name"): p.get("value") for p in case._elem.iter("property")}
        seen[b]["junit warnings"] = properties.get("warnings", "").split(",")

    page = files["report"].read_text()
    for m in re.finditer(r'<tr class="board-row (\w+)" id="row-\d+">(.*?)</tr>', page):
        cells = re.findall(r"<td[^>]*>(.*?)</td>", m[2])
        b = int(re.sub("<[^>]+>", "", cells[0]))
        numbers = [int(c) for c in cells[1:] if c.isdigit()]
        verdict = html.unescape(re.sub("<[^>]+>", "", re.search(
            r'<td class="verdict">(.*?)</td>', m[2])[1]))
        seen[b]["report"] = (m[1], verdict, numbers[0], numbers[1])

    for line in files["metrics"].read_text().splitlines():
        m = re.match(r'fifo_depth_board_state\{.*board="(\d+)".*state="(\w+)"\} 1$', line)
        if m:
            seen[int(m[1])]["metrics"] = (m[2], None, None, None)
        m = re.match(r'fifo_depth_(cycles|wrong_cycles)_total\{.*board="(\d+)".*\} (\d+)$', line)
        if m:
            b = int(m[2])
            state = seen[b].setdefault("metrics counts", {})
            state[m[1]] = int(m[3])

    with sqlite3.connect(files["history"]) as db:
        for slot, verdict, cycles, wrong in db.execute(
                "SELECT slot, verdict, cycles, wrong_cycles FROM board_runs"):
            seen[slot]["history"] = (verdict, None, cycles, wrong)
        for slot, kind in db.execute("SELECT slot, kind FROM board_faults"):
            seen[slot].setdefault("history kinds", []).append(kind)
    for board in history_json(files["history"], "boards")["boards"]:
        b = int(board["serial"].rsplit("-", 1)[1])
        seen[b]["history boards"] = (board["last_verdict"], None, None, None)
    for lot in history_json(files["history"], "lots")["lots"]:
        b = int(lot["lot"].rsplit("-", 1)[1])
        seen[b]["history lots"] = lot
    return seen


def judge(run, args, want, expected_status, json_summary):
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        status, out, err, files = run_check(folder, run, args, want.keys(), json_summary)
        if status != expected_status:
            return [f"{run['name']} {' '.join(args)}: status {status}, wanted {expected_status}: {err}"]
        seen = records(run, folder, out, files, want.keys())
    failures = []
    for b, (verdict, reason, *kind) in want.items():
        r = seen[b]
        head = r.get("json") or r.get("summary")
        cycles, wrong = head[2], head[3]
        checks = {
            "json/summary": (head[0], verdict),
            "events": (r["events"][:2], (verdict, reason)),
            "events counts": (r["events"][2:], (cycles, wrong)),
            "junit": (r["junit"][:2], (JUNIT[verdict], reason)),
            "report": (r["report"][0], REPORT[verdict]),
            "report word": (r["report"][1].split(" ")[0].rstrip(","), verdict),
            "report counts": (r["report"][2:], (cycles, wrong)),
            "metrics": (r["metrics"][0], METRICS[verdict]),
            "metrics counts": ((r["metrics counts"]["cycles"], r["metrics counts"]["wrong_cycles"]),
                               (cycles, wrong)),
            "history": (r["history"][0], verdict),
            "history counts": (r["history"][2:], (cycles, wrong)),
            "history boards": (r["history boards"][0], verdict),
            "history lots": (r["history lots"]["yield"],
                             1.0 if verdict in ("PASS", "WARN") else 0.0),
        }
        if json_summary:
            checks["json reason"] = (r["json"][1], reason)
        for k in kind:
            checks["json kinds"] = (k in r.get("json kinds", [k]), True)
            checks["events kinds"] = (k in r["events kinds"], True)
            checks["report kinds"] = (k.replace("_", " ") in r["report"][1], True)
            if verdict == "WARN":
                checks["junit warnings"] = (k in r["junit warnings"], True)
            else:
                checks["history kinds"] = (k in r.get("history kinds", []), True)
        for name, (got, wanted) in checks.items():
            if got != wanted:
                failures.append(f"{run['name']} {' '.join(args)} board {b} {name}: "
                                f"got {got!r}, wanted {wanted!r}")
    return failures


def main():
    jobs = []
    for run in RUNS:
        for extra, verdict, status in run.get("variants") or [([], None, run["status"])]:
            want = run.get("boards") or {0: verdict}
            for json_summary in (True, False):
                jobs.append((run, run["args"] + extra, want, status, json_summary))
    # The runs are independent, and most of their time is waiting.
    with ThreadPoolExecutor(max_workers=4) as pool:
        failures = [f for found in pool.map(lambda job: judge(*job), jobs) for f in found]
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
