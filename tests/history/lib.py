"""What the history tests share: the check and the history program run
against the simulated library, with a station file and a scenario."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = os.environ["CHECK"]
HISTORY = os.environ["HISTORY"]


def station(folder, name, slots, extra=""):
    """A station file; slots: {index: (serial, lot)}."""
    text = f'name = "{name}"\noperator = "T. Tester"\n{extra}'
    for index, (serial, lot) in slots.items():
        text += f'[slot.{index}]\nserial = "{serial}"\npart = "FD-100"\nlot = "{lot}"\n'
    path = Path(folder) / f"{name.replace(' ', '_')}.toml"
    path.write_text(text)
    return str(path)


def scenario(folder, text):
    path = Path(tempfile.mkstemp(suffix=".scn", dir=folder)[1])
    path.write_text(text)
    return str(path)


def check(args, scenario_path=None, wait=True, env=None, cwd=None):
    environment = {**os.environ, **(env or {})}
    environment.pop("TARNIX_SIM_SCENARIO", None)
    if scenario_path:
        environment["TARNIX_SIM_SCENARIO"] = scenario_path
    process = subprocess.Popen([CHECK, "--no-progress", *args], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=environment, text=True, cwd=cwd)
    if not wait:
        return process
    out, err = process.communicate(timeout=60)
    return process.returncode, out, err


def history(args, env=None):
    result = subprocess.run([HISTORY, *args], capture_output=True, text=True, timeout=60,
                            env={**os.environ, **(env or {})})
    return result.returncode, result.stdout, result.stderr


def rows(text):
    """A history table's lines after its heading, split at tabs."""
    return [line.split("\t") for line in text.splitlines()[1:]]


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def run(main):
    """Runs a test's main: a failed expectation prints FAIL and is status 1."""
    try:
        main()
    except AssertionError as error:
        print(f"FAIL: {error}")
        sys.exit(1)
