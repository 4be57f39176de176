"""fifo-depth-check with a station file and --fault-replays on the simulated
boards: each file, replayed by the command of its own notes (no --station),
says nothing on standard error (its calls are the calls that command makes)
and gives the run's verdict: the station's limits and a slot's own are in
the command.

Usage: check_station_replays.py <fifo-depth-check>
Works in a folder of its own, removed at the end.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# Board 0 short once; board 1 frozen for six readouts, which only the
# station's max-repeats fails, then short; board 2 with a stuck bit, a
# finding of the whole run once min-cycles have passed.
SCENARIO = """boards 3
fault shortfall 3 at 3 board 0
fault frozen at 5 board 1
fault frozen at 6 board 1
fault frozen at 7 board 1
fault frozen at 8 board 1
fault frozen at 9 board 1
fault shortfall 2 at 10 board 1
fault stuck0 0x00000004 from 1 board 2
"""

STATION = """name = "Rack A"
expect-library = "simulated"
[limits]
require-toggling = 0x0004
max-repeats = 3
min-cycles = 5
max-cycle-time = "2s"
[slot.0]
serial = "SN-0"
[slot.1]
serial = "SN-1"
limits = { max-repeats = 8 }
[slot.2]
serial = "SN-2"
"""


def environment(**settings):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("TARNIX_", "LD_LIBRARY_PATH", "LC_", "LANG"))}
    env["LC_ALL"] = "C"
    env.update(settings)
    return env


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def events(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def main():
    with tempfile.TemporaryDirectory() as work:
        scenario = os.path.join(work, "faults.scn")
        write(scenario, SCENARIO)
        station = os.path.join(work, "rack.toml")
        write(station, STATION)
        out = os.path.join(work, "replays")
        os.mkdir(out)
        run_events = os.path.join(work, "events.jsonl")
        run = subprocess.run(
            [CHECK, "--station=" + station, "-b", "all", "-n", "20", "-i", "0", "--json",
             "--fault-replays=" + out, "--events=" + run_events],
            env=environment(TARNIX_SIM_SCENARIO=scenario),
            capture_output=True, text=True, check=False)
        if run.returncode != 1 or run.stderr:
            fail(f"the run: status {run.returncode}, expected 1; standard error: {run.stderr}")
        summary = {b["board"]: b for b in json.loads(run.stdout.splitlines()[-1])["boards"]}
        if [summary[b]["data_faults"] for b in (0, 1, 2)] != [[], [], ["stuck_bits"]]:
            fail("the run's data faults: " + run.stdout.splitlines()[-1])
        wrong = {(e["board"], e["cycle"]): e for e in events(run_events) if e["type"] == "wrong"}
        files = sorted(os.listdir(out))
        if len(files) != 3:
            fail(f"{len(files)} files, expected one a board: {files}")

        for name in files:
            path = os.path.join(out, name)
            with open(path, encoding="utf-8") as f:
                header = f.read()
            command = re.search(r"then fifo-depth-check (.+)$", header, re.MULTILINE).group(1)
            if "--station" in command:
                fail(f"{name}: the note needs the station file: {command}")
            board = int(re.search(r"-b (\d+)", command).group(1))
            cycles = int(re.search(r" -n (\d+)", command).group(1))
            write(os.path.join(work, "replay.scn"), f'replay "{path}"\n')
            replay_events = os.path.join(work, "replay-events.jsonl")
            if os.path.exists(replay_events):
                os.remove(replay_events)
            replayed = subprocess.run(
                [CHECK, "--json", "-i", "0", "--events=" + replay_events] + command.split(" "),
                env=environment(TARNIX_SIM_SCENARIO=os.path.join(work, "replay.scn")),
                capture_output=True, text=True, check=False)
            if replayed.stderr:
                fail(f"{name}: the replay by its notes said {replayed.stderr}")
            again = json.loads(replayed.stdout.splitlines()[-1])["boards"][0]
            if again["data_faults"] != summary[board]["data_faults"]:
                fail(f"{name}: data faults {again['data_faults']} in the replay, "
                     f"{summary[board]['data_faults']} in the run ({command})")
            # A wrong cycle comes back as the replay's last, the same.
            cycle = int(re.search(r"-cycle(\d+)\.rec$", name).group(1))
            if (board, cycle) in wrong:
                last = [e for e in events(replay_events) if e["type"] == "wrong"][-1]
                for field in ("count", "expected", "words"):
                    if last[field] != wrong[(board, cycle)][field]:
                        fail(f"{name}: {field} {last[field]} in the replay, "
                             f"{wrong[(board, cycle)][field]} in the run")
                if last["cycle"] != cycles:
                    fail(f"{name}: the wrong cycle is not the replay's last")
        print(f"{len(files)} fault replays of a station run replayed by their notes, silently")


main()
