"""A run with a station file, its JUnit file read by a real consumer
(Debian's python3-junitparser): the test cases are named by serial, classed
by station, and carry the board's identity as properties; the other records
carry the serials too."""

import json
import tempfile
from pathlib import Path

from junitparser import JUnitXml

from lib import check, expect, run, scenario, station


def main():
    with tempfile.TemporaryDirectory() as folder:
        rack = station(folder, "Rack A", {1: ("2291-0042", "42")})
        junit = Path(folder) / "run.xml"
        events = Path(folder) / "run.jsonl"
        failing = scenario(folder, "fault shortfall 3 from 1 board 1\n")
        status, out, err = check(["--station", rack, "-b", "0-1", "-n", "2", "-i", "0", "--json",
                                  "--junit", str(junit), "--events", str(events)], failing)
        expect(status == 1, f"board 1 fails: {status} {err}")

        suite = next(iter(JUnitXml.fromfile(str(junit))))
        cases = {case.name: case for case in suite}
        expect(sorted(cases) == ["2291-0042", "board 0: Simulated board 0, 8 ch ±12 V"],
               sorted(cases))
        serial = cases["2291-0042"]
        expect(serial.classname == "fifo-depth-check.Rack A", serial.classname)
        expect(not serial.is_passed and cases["board 0: Simulated board 0, 8 ch ±12 V"].is_passed,
               "slot 1 failed, slot 0 passed")
        properties = {p.get("name"): p.get("value") for p in serial._elem.iter("property")}
        expect(properties == {"slot": "1", "station": "Rack A", "serial": "2291-0042",
                              "part": "FD-100", "lot": "42"}, properties)
        suite_properties = {p.name: p.value for p in suite.properties()}
        expect(suite_properties.get("station") == "Rack A"
               and suite_properties.get("operator") == "T. Tester", suite_properties)

        summary = json.loads(out.splitlines()[-1])
        expect(summary["station"] == "Rack A" and summary["operator"] == "T. Tester", summary)
        board = summary["boards"][1]
        expect((board["slot"], board["serial"], board["part"], board["lot"])
               == (1, "2291-0042", "FD-100", "42"), board)
        expect(summary["boards"][0]["serial"] is None, summary["boards"][0])
        lines = [json.loads(line) for line in events.read_text().splitlines()]
        for kind in ("start", "end"):
            record = next(line for line in lines if line["type"] == kind)
            expect(record["station"] == "Rack A" and record["boards"][1]["serial"] == "2291-0042",
                   record)
    print("ok")


if __name__ == "__main__":
    run(main)
