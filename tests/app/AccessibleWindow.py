# The window read as a screen reader reads it: through AT-SPI, from outside
# the program. Started by Accessibility.sh with the program running on the
# simulated board (a count of 40 every cycle) and the board library's trace.
# Drives the window with real key presses (xdotool) and checks:
#   - the log pane is an editable text object whose text is what the cycles
#     logged (the trace's reads, in order), with the caret at its end;
#   - Ctrl+A in it selects the whole text, as AT-SPI reports it;
#   - Tab goes from the range item through every control, the log pane
#     between the sample pane and the range group;
#   - the other controls: names, roles and states.
# Usage: AccessibleWindow.py PID TRACE
import re
import subprocess
import sys
import time

import pyatspi

pid = int(sys.argv[1])
trace_path = sys.argv[2]
failures = []


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "30", *names], check=True)


def wait_for(what, predicate, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def find_application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(accessible):
    yield accessible
    for child in accessible:
        if child is not None:
            yield from walk(child)


def role(accessible):
    return accessible.getRoleName()


def has_state(accessible, state):
    return accessible.getState().contains(state)


# The control with the keyboard focus: the outermost object with the focused
# state. Qt gives a list's current item that state also while the list
# itself has no focus, so an item counts only with its list focused.
def focused(app):
    for accessible in walk(app):
        if not has_state(accessible, pyatspi.STATE_FOCUSED):
            continue
        if role(accessible) == "list item" and not has_state(accessible.parent,
                                                             pyatspi.STATE_FOCUSED):
            continue
        return accessible
    return None


def describe(accessible):
    return "none" if accessible is None else "%s '%s'" % (role(accessible), accessible.name)


# What the cycles logged, from the trace: per cycle the count read, and when
# it is wrong the count line, each word read and the skipping line.
def expected_log():
    lines = []
    count = None
    words = []

    def end_cycle():
        if count is None or count == 16:
            return
        lines.append(("text", "Error, FIFO has wrong amount of data: %d != 16" % count))
        for index, word in enumerate(words):
            lines.append(("sample", index, word))
        if count > 32:
            lines.append(("text", "...skipping remaining readings (%d)" % (count - 32)))

    with open(trace_path) as trace:
        for line in trace:
            fields = line.split()
            if len(fields) < 4 or fields[0].startswith("#"):
                continue
            if fields[1] == "PIO_Out32" and fields[3] == "0x00":
                end_cycle()
                count = None
                words = []
            elif fields[1] == "PIO_In32" and fields[3] == "0x28":
                count = int(fields[-1], 16)
            elif fields[1] == "PIO_In32" and fields[3] == "0x30":
                words.append(int(fields[-1], 16))
    end_cycle()
    return lines


sample_line = re.compile(r"^Ch (..): (..........) V (........)$")


def compare_log(text, expected):
    lines = text.split("\n")
    if len(lines) != len(expected):
        return "%d lines, the trace gives %d" % (len(lines), len(expected))
    for number, (line, want) in enumerate(zip(lines, expected)):
        if want[0] == "text":
            if line != want[1]:
                return "line %d is '%s', not '%s'" % (number, line, want[1])
            continue
        match = sample_line.match(line)
        if not match:
            return "line %d is not a sample line: '%s'" % (number, line)
        index, volts, word = match.groups()
        if index != "%2d" % want[1] or word != ("%X" % want[2]).rjust(8):
            return "line %d is '%s', the trace read word %d: %08X" % (number, line, want[1], want[2])
        if not re.match(r"^ *-?\d\.\d{7}$", volts):
            return "line %d has volts '%s'" % (number, volts)
    return None


app = wait_for("the program on the accessibility bus", find_application, 20)
window = wait_for("the window", lambda: next(iter(app), None))

# Polling with a wrong count every cycle, until the log holds several cycles.
range_item = wait_for("the range item's focus", lambda: focused(app))
check(role(range_item) == "radio button", "focus at start on %s" % describe(range_item))
key("g")


def cycles_logged():
    with open(trace_path) as trace:
        return sum(1 for line in trace if " PIO_In32 " in line and " 0x28 " in line) >= 5


wait_for("five cycles", cycles_logged, 20)
key("Escape")

controls = list(walk(window))
logs = [a for a in controls if role(a) == "text"]
if len(logs) != 1:
    fail("%d text objects in the window; the log pane must be one" % len(logs))
log = logs[0]
interfaces = log.get_interfaces()
if "Text" not in interfaces or "EditableText" not in interfaces:
    fail("the log pane has the interfaces %s, no Text and EditableText" % interfaces)
check(has_state(log, pyatspi.STATE_EDITABLE), "the log pane is not editable")
check(has_state(log, pyatspi.STATE_MULTI_LINE), "the log pane is not multi-line")
check(has_state(log, pyatspi.STATE_FOCUSABLE), "the log pane is not focusable")
buttons = {a.name: a for a in controls if role(a) == "push button"}
wait_for("Stop disabled", lambda: not has_state(buttons["Stop"], pyatspi.STATE_ENABLED))

text = log.queryText()
content = text.getText(0, -1)
mismatch = compare_log(content, expected_log())
check(mismatch is None, "the log pane's text: %s" % mismatch)
check(text.characterCount == len(content), "characterCount %d for %d characters"
      % (text.characterCount, len(content)))
check(text.caretOffset == text.characterCount,
      "the caret at %d, not at the end (%d)" % (text.caretOffset, text.characterCount))
print("log pane: %d lines read, caret at %d of %d"
      % (content.count("\n") + 1, text.caretOffset, text.characterCount))

# The other controls, as they are read.
names = [(role(a), a.name) for a in controls]
for wanted in [("push button", "Go"), ("push button", "Stop"), ("check box", "Differential"),
               ("panel", "Range"), ("panel", "Device"), ("radio button", "\u00b15V"),
               ("radio button", "\u00b110V")]:
    check(wanted in names, "no %s '%s'" % wanted)
check(has_state(buttons["Go"], pyatspi.STATE_ENABLED), "Go is not enabled when idle")
radios = [a for a in controls if role(a) == "radio button"]
check(len(radios) == 8, "%d range items" % len(radios))
checked = [a.name for a in radios if has_state(a, pyatspi.STATE_CHECKED)]
check(checked == ["\u00b15V"], "checked range items: %s" % checked)
combos = [a for a in controls if role(a) == "combo box"]
check(len(combos) == 1 and combos[0].name.startswith("[0] "),
      "the device combo: %s" % [describe(a) for a in combos])
lists = [a for a in controls if role(a) == "list" and a.parent is not None
         and role(a.parent) != "combo box"]
check(len(lists) == 1, "%d sample panes" % len(lists))
if lists:
    samples = [item.name for item in lists[0] if item is not None]
    last_cycle = content.split("\n")[-33:-1]
    check(samples == last_cycle, "the sample pane holds %s, the last cycle logged %s"
          % (samples[:2], last_cycle[:2]))

# Tab from the range item: every control once, the log pane between the
# sample pane and the range group.
order = []
for _ in range(6):
    key("Tab")
    time.sleep(0.2)
    order.append(describe(focused(app)))
expected_order = ["combo box", "check box 'Differential'", "push button 'Go'", "list ''",
                  "text ''", "radio button"]
check(len(order) == len(expected_order)
      and all(got.startswith(want) for got, want in zip(order, expected_order)),
      "Tab order %s" % order)

# Into the log pane again, then Ctrl+A: AT-SPI reports the whole text selected.
key("shift+Tab")
wait_for("the log pane's focus", lambda: focused(app) == log)
key("ctrl+a")


def whole_selection():
    return text.getNSelections() == 1 and text.getSelection(0) == (0, text.characterCount)


end = time.monotonic() + 5
while not whole_selection() and time.monotonic() < end:
    time.sleep(0.1)
selection = [text.getSelection(i) for i in range(text.getNSelections())]
check(whole_selection(), "selection after Ctrl+A: %s of %d" % (selection, text.characterCount))

if failures:
    sys.exit(1)
print("PASS: the window read through AT-SPI")
