"""fifo-depth-check with --fault-replays on the simulated boards, itself run
under the recording library: every fault replay's calls read exactly as the
recording library wrote the same calls (one writer, not two); every wrong
and data event and the JUnit file point at the files; and each file alone,
replayed by the program as its header says, ends with the wrong count or
range error its event recorded.

Usage: check_fault_replays.py <fifo-depth-check> <recording library> <simulated library>
Works in a folder of its own, removed at the end.
"""

import html.parser
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

CHECK, RECORDER, SIMULATED = sys.argv[1:4]

SCENARIO = """boards 2
fault shortfall 3 at 3 board 1
fault excess 2 at 6 board 1
fault range 6 at 5 board 0
fault count 0 at 7 board 0
"""


def environment(**settings):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("TARNIX_", "LD_LIBRARY_PATH", "LC_", "LANG"))}
    env["LC_ALL"] = "C"
    env.update(settings)
    return env


def calls(text):
    """The call lines without their times: what the writer made of each call."""
    lines = []
    for line in text.splitlines():
        if line.startswith("#") or not line:
            continue
        line = re.sub(r"^\d+ ", "", line)
        line = re.sub(r" took=\d+$", "", line)
        lines.append(line)
    return lines


def board_of(line):
    fields = line.split(" ")
    return None if fields[0] == "BRD_GetHighestBoardIndex" else int(fields[1])


class Links(html.parser.HTMLParser):
    """The links of the report's lists of fault replays."""

    def __init__(self):
        super().__init__()
        self.inside = False
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "ul" and "replays" in (attrs.get("class") or "").split():
            self.inside = True
        elif tag == "a" and self.inside:
            self.hrefs.append(attrs.get("href"))

    def handle_endtag(self, tag):
        if tag == "ul":
            self.inside = False


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    with tempfile.TemporaryDirectory() as work:
        scenario = os.path.join(work, "faults.scn")
        with open(scenario, "w", encoding="utf-8") as f:
            f.write(SCENARIO)
        out = os.path.join(work, "replays")
        os.mkdir(out)
        recording = os.path.join(work, "whole.rec")
        events = os.path.join(work, "events.jsonl")
        junit = os.path.join(work, "junit.xml")
        report = os.path.join(work, "report.html")
        run = subprocess.run(
            [CHECK, "-b", "0,1", "-n", "9", "-i", "0", "--fault-replays=" + out,
             "--fault-replay-cycles=2", "--events=" + events, "--junit=" + junit,
             "--report=" + report],
            env=environment(LD_LIBRARY_PATH=os.path.dirname(RECORDER),
                            TARNIX_RECORD_TARGET=SIMULATED, TARNIX_RECORD_FILE=recording,
                            TARNIX_SIM_SCENARIO=scenario),
            capture_output=True, text=True, check=False)
        if run.returncode != 1:
            fail(f"status {run.returncode}, expected 1: {run.stderr}")
        if "fault replays: 4 written, 0 not kept" not in run.stdout:
            fail("the summary does not count the files:\n" + run.stdout)

        with open(recording, encoding="utf-8") as f:
            whole = calls(f.read())
        files = sorted(os.listdir(out))
        if len(files) != 4:
            fail(f"{len(files)} files, expected 4: {files}")
        for name in files:
            with open(os.path.join(out, name), encoding="utf-8") as f:
                kept = calls(f.read())
            board = int(re.search(r"-board(\d+)-", name).group(1))
            mine = [line for line in whole if board_of(line) in (None, board)]
            # The set-up calls as the recording has them, then one stretch of
            # the board's cycles, line for line.
            start = next(i for i, line in enumerate(kept) if line.startswith("PIO_"))
            if kept[:start] != mine[:start]:
                fail(f"{name}: set-up calls differ from the recording's:\n"
                     f"{kept[:start]}\n{mine[:start]}")
            cycles = kept[start:]
            found = any(mine[i:i + len(cycles)] == cycles for i in range(len(mine)))
            if not found:
                fail(f"{name}: its cycles are not the recording's, line for line")

        # Every wrong and data event points at a file of the folder.
        pointed = {}
        with open(events, encoding="utf-8") as f:
            for line in f:
                event = json.loads(line)
                if event["type"] in ("wrong", "data"):
                    if "replay" not in event:
                        fail("an event without its replay: " + line)
                    if event["replay"] is not None:
                        pointed[event["replay"]] = event
                if event["type"] == "end":
                    if event["totals"]["fault_replays"] != {"written": 4, "not_kept": 0,
                                                            "lost": 0}:
                        fail("the end event's totals: " + line)
        if sorted(os.path.basename(p) for p in pointed) != files:
            fail(f"the events point at {sorted(pointed)}, the folder has {files}")

        # The JUnit file lists each failed board's files as attachments.
        attached = []
        for case in ElementTree.parse(junit).getroot().iter("testcase"):
            out_text = case.findtext("system-out") or ""
            attached += re.findall(r"^\[\[ATTACHMENT\|(.+)\]\]$", out_text, re.MULTILINE)
        if sorted(attached) != sorted(pointed):
            fail(f"JUnit attachments {attached}, expected {sorted(pointed)}")

        # The report links each file.
        links = Links()
        with open(report, encoding="utf-8") as f:
            links.feed(f.read())
        if sorted(links.hrefs) != sorted("file://" + p for p in pointed):
            fail(f"the report links {links.hrefs}, expected the files {sorted(pointed)}")

        # Each file alone, as its header says: the same count, or the range error.
        for path, event in pointed.items():
            with open(path, encoding="utf-8") as f:
                header = f.read()
            command = re.search(r"then fifo-depth-check (.+)$", header, re.MULTILINE).group(1)
            replay_scenario = os.path.join(work, "replay.scn")
            with open(replay_scenario, "w", encoding="utf-8") as f:
                f.write(f'replay "{path}"\n')
            replay_events = os.path.join(work, "replay-events.jsonl")
            if os.path.exists(replay_events):
                os.remove(replay_events)
            replayed = subprocess.run(
                [CHECK, "--json", "-i", "0", "--events=" + replay_events] + command.split(" "),
                env=environment(TARNIX_SIM_SCENARIO=replay_scenario),
                capture_output=True, text=True, check=False)
            if replayed.stderr:
                fail(f"{path}: the replay said {replayed.stderr}")
            with open(replay_events, encoding="utf-8") as f:
                again = [json.loads(line) for line in f]
            last = [e for e in again if e["type"] == event["type"]]
            if not last:
                fail(f"{path}: the replay has no {event['type']} event")
            last = last[-1]
            fields = ["count", "expected", "words"] if event["type"] == "wrong" \
                else ["range_errors", "words", "channels"]
            for field in fields:
                if last[field] != event[field]:
                    fail(f"{path}: {field} {last[field]} in the replay, {event[field]} in the run")
            if last["cycle"] != int(re.search(r" -n (\d+)", command).group(1)):
                fail(f"{path}: the fault is not the replay's last cycle")
        print(f"{len(files)} fault replays: the recording's lines, pointed at, replayed")


main()
