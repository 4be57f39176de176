"""Every option a program's --help names is one that exists: the check's
help names only its own options, the history program's only its own and
the check's (where it points at the option that wrote the history)."""

import re
import subprocess

from lib import CHECK, HISTORY, expect, run

# An option's own line in the help: "  -h, --help ..." or "      --json ...".
DEFINED = re.compile(r"^  (?:-\w, |    )--([a-z][a-z-]*)", re.MULTILINE)
NAMED = re.compile(r"(?<![\w-])--([a-z][a-z-]*)")


def help_text(program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
    expect(result.returncode == 0 and not result.stderr,
           f"{program} --help: status {result.returncode}, {result.stderr}")
    return result.stdout


def main():
    check = help_text(CHECK)
    history = help_text(HISTORY)
    check_options = set(DEFINED.findall(check))
    history_options = set(DEFINED.findall(history))
    # The parse itself: each program's own options are found.
    expect({"board", "station", "history", "history-spool"} <= check_options,
           f"the check's options as read from its help: {sorted(check_options)}")
    expect({"store", "into", "station", "json"} <= history_options,
           f"the history's options as read from its help: {sorted(history_options)}")
    unknown = set(NAMED.findall(check)) - check_options
    expect(not unknown, f"the check's help names options it does not have: {sorted(unknown)}")
    unknown = set(NAMED.findall(history)) - history_options - check_options
    expect(not unknown,
           f"fifo-depth-history --help names options neither program has: {sorted(unknown)}")


run(main)
