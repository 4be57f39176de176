"""Reads the JUnit file and the HTML report of the program's rack run (four
boards; a wrong range code on board 1, frozen words on board 3) the way a CI
server and a person do: the JUnit file with Debian's python3-junitparser, the
report rendered by headless Chromium.

    check_rack.py JUNIT_FILE REPORT_FILE
"""

import sys
from pathlib import Path

from junitparser import Failure, JUnitXml

import headless
from check_browser import TTree

FROZEN = "frozen words on channels 0-7: one word in up to 17 consecutive cycles, at most 3 allowed"
CHANNELS = [16, 8, 16, 8]  # even boards 8 channels per converter, odd ones 4


def main():
    junit, report = sys.argv[1], sys.argv[2]
    problems = []

    def expect(what, got, wanted):
        if got != wanted:
            problems.append(f"{what}: got {got!r}, wanted {wanted!r}")

    suite = list(JUnitXml.fromfile(junit))[0]
    expect("tests", suite.tests, 4)
    expect("failures", suite.failures, 2)
    expect("errors", suite.errors, 0)
    cases = list(suite)
    expect("passed", [c.is_passed for c in cases], [True, False, True, False])
    messages = []
    for case in cases:
        failures = [r for r in case.result if isinstance(r, Failure)]
        messages.append([(f.message, f.type) for f in failures])
    expect("failure of board 1", messages[1] if len(messages) > 1 else None,
           [("range code 6 in 8 words, commanded 1", "data fault")])
    expect("failure of board 3", messages[3] if len(messages) > 3 else None,
           [(FROZEN, "data fault")])

    tree = TTree()
    tree.feed(headless.run(["--dump-dom", Path(report).resolve().as_uri()]))
    root = tree.root
    banner = root.find(id_="overall")
    expect("banner", banner[0].all_text() if banner else None,
           "FAIL: 2 of 4 boards failed (range, frozen)")
    rows = root.find("tr", cls="board-row")
    expect("verdicts", [[td.all_text().strip() for td in row.find("td")][6] for row in rows],
           ["PASS", "FAIL (range)", "PASS", "FAIL (frozen)"])
    for p in range(4):
        tables = root.find("table", id_=f"data-{p}")
        expect(f"data table of board {p}", len(tables), 1)
        if not tables:
            continue
        channels = tables[0].find("tr", cls="channel-row")
        expect(f"channels of board {p}", len(channels), CHANNELS[p])
        cells = [[td.all_text().strip() for td in row.find("td")] for row in channels]
        expect(f"still-bit strips of board {p}",
               {len(row.find("span", cls="bit")) for row in channels}, {16})
        expect(f"range errors by channel, board {p}", [c[6] for c in cells],
               ["1" if p == 1 else "0"] * CHANNELS[p])
        # A range error or a frozen channel is marked in its row.
        expect(f"marked channels of board {p}",
               sum(1 for row in channels if row.find("td", cls="bad")),
               CHANNELS[p] if p in (1, 3) else 0)
        if p == 3:
            expect("longest repeats of board 3", {c[4] for c in cells}, {"17"})
        times = root.find("p", id_=f"cycle-time-{p}")
        expect(f"cycle time of board {p}",
               bool(times) and "99th percentile" in times[0].all_text(), True)
    # The faults' list alone: the notes of what was not judged are another.
    faults = [li.all_text() for li in
              root.find("section", id_="board-3")[0].find("ul", cls="data-faults")[0].find("li")]
    expect("faults named on board 3", faults, [FROZEN])

    if problems:
        print("\n".join(problems))
        return 1
    print("junitparser read 2 failures of 4; Chromium rendered 4 data tables")
    return 0


if __name__ == "__main__":
    sys.exit(main())
