"""Reads the JUnit file the check writes with a real JUnit consumer,
Debian's python3-junitparser, and checks what a CI server would see.

    check_junit.py REPORT_SAMPLE
"""

import subprocess
import sys
import tempfile
from pathlib import Path

from junitparser import Error, Failure, JUnitXml

REPLACED = "\ufffd"


def main():
    generator = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "junit.xml"
        subprocess.run([generator, "junit", str(path)], check=True, timeout=60)
        xml = JUnitXml.fromfile(str(path))
        suites = list(xml)
        problems = []

        def expect(what, got, wanted):
            if got != wanted:
                problems.append(f"{what}: got {got!r}, wanted {wanted!r}")

        expect("suites", len(suites), 1)
        suite = suites[0]
        expect("suite name", suite.name, "fifo-depth-check")
        expect("tests", suite.tests, 3)
        expect("failures", suite.failures, 1)
        expect("errors", suite.errors, 1)
        expect("time", suite.time, 100.0)
        expect("hostname", suite._elem.get("hostname"), "burn-in-station-3")
        properties = {p.name: p.value for p in suite.properties()}
        for name, value in [("range", "1"), ("range_label", "\u00b15V"),
                            ("differential", "false"), ("interval_ms", "100"),
                            ("version", "2.1.0"),
                            ("library", "/usr/lib/x86_64-linux-gnu/libtarnix.so")]:
            expect(f"property {name}", properties.get(name), value)

        cases = list(suite)
        expect("case names", [c.name for c in cases], [
            "board 0: Rack A slot 1",
            # Markup is text again; controls, the stray byte and NUL are replaced.
            "board 3: slot <b id=\"injected\">3</b> & \"B\" 'q' "
            + REPLACED + REPLACED + "[31m" + REPLACED + REPLACED + "end",
            "board 5: Rack A slot 6",
        ])
        expect("class names", [c.classname for c in cases],
               [f"fifo-depth-check.board{i}" for i in (0, 3, 5)])
        expect("passed", [c.is_passed for c in cases], [True, False, False])
        expect("case time", cases[0].time, 2.1)

        failures = [r for r in cases[1].result if isinstance(r, Failure)]
        expect("failures of board 3", len(failures), 1)
        if failures:
            failure = failures[0]
            expect("failure message", failure.message, "8 wrong cycles of 1000")
            text = failure.text or ""
            expect("failure starts", text.split("\n")[0],
                   "cycle 8 at 0.700 s: count 13, expected 16")
            expect("cycles in the body", text.count("Error, FIFO has wrong amount of data"), 5)
            expect("failure ends", text.rstrip("\n").split("\n")[-1],
                   "... and 3 more wrong cycles")

        errors = [r for r in cases[2].result if isinstance(r, Error)]
        expect("errors of board 5", len(errors), 1)
        if errors:
            expect("error message", errors[0].message, "BRD_Reset failed: <busy> & " + REPLACED + " gone")

    if problems:
        print("\n".join(problems))
        return 1
    print("junitparser read 3 cases: 1 failure, 1 error")
    return 0


if __name__ == "__main__":
    sys.exit(main())
