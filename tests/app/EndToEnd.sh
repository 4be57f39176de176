#!/usr/bin/env bash
# The real program on the simulated board library, under Xvfb, driven with
# real key presses: G starts polling, Esc stops it, the window is closed as a
# window manager closes it. The board library's call trace must show the
# start-up calls in order, then whole cycles about 100 ms apart, and the
# program must end with exit code 0.
# Usage: EndToEnd.sh <program> <XWindowTool> <work dir>
set -euo pipefail
program=$1
window_tool=$2
work=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for needed in Xvfb xdotool; do
  command -v "$needed" >/dev/null || fail "$needed is missing (tools/deps.sh installs it)"
done

mkdir -p "$work"
trace=$work/trace.txt
rm -f "$trace" "$work/display"

xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

source "$(dirname "$0")/../../tools/xvfb.sh"
fifo_start_xvfb "$work" || exit 1
xvfb_pid=$FIFO_XVFB_PID

# Under LeakSanitizer, Qt's X11 platform leaves an allocation inside the
# system's D-Bus library at exit: suppressed on top of any suppressions given.
if [ -n "${LSAN_OPTIONS:-}${ASAN_OPTIONS:-}" ]; then
  given=$(printf '%s\n' "${LSAN_OPTIONS:-}" | tr ':' '\n' | sed -n 's/^suppressions=//p' | head -n1)
  { [ -n "$given" ] && cat "$given"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
fi

env -u TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE="$trace" "$program" >"$work/program.log" 2>&1 &
program_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$program_pid" --name 'FIFO Depth' |
  head -n1) || fail "the window did not appear"
xdotool windowfocus --sync "$window"

# G with the focus on the selected range item starts polling.
xdotool key g
for _ in $(seq 100); do
  grep -q ' BRD_Reset ' "$trace" && break
  sleep 0.1
done
grep -q ' BRD_Reset ' "$trace" || fail "G did not start polling"
sleep 1
xdotool key Escape
"$window_tool" close "$window"

status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "exit code $status; output: $(cat "$work/program.log")"

awk '
  function fail(message) {
    print "FAIL: trace line " NR ": " message > "/dev/stderr"
    failed = 1
    exit 1
  }
  function hex(text,   i, digit, value) {
    value = 0
    for (i = 3; i <= length(text); ++i) {
      digit = index("0123456789ABCDEF", toupper(substr(text, i, 1))) - 1
      value = value * 16 + digit
    }
    return value
  }
  function endCycle(   want) {
    if (cycles == 0) return
    if (starts != 1) fail("cycle " cycles " wrote the start register " starts " times")
    if (counts != 1) fail("cycle " cycles " read the count " counts " times")
    want = (count >= 1 && count <= 2147483648) ? (count < 32 ? count : 32) : 0
    if (count < expected) want += expected - count + 1
    if (reads != want) fail("cycle " cycles " read " reads " words, " want " expected")
  }
  /^#/ { next }
  { op = $2; ++calls }
  calls == 1 && op != "BRD_GetHighestBoardIndex" { fail("the first call is " op) }
  op == "BRD_GetHighestBoardIndex" { if (calls > 1) fail("board list read again"); next }
  op == "BRD_GetNameA" { if (phase > 0) fail("board name read after Go"); next }
  op == "BRD_Reset" { if (phase != 0) fail("BRD_Reset out of order"); phase = 1; board = $3; next }
  op == "ADC_SetDifferential" {
    if (phase != 1) fail("ADC_SetDifferential out of order")
    if ($3 != board || $4 != "0") fail("ADC_SetDifferential arguments " $3 " " $4)
    phase = 2
    next
  }
  op == "ADC_SetRate" {
    if (phase != 2) fail("ADC_SetRate out of order")
    if ($3 != board || $4 != "0" || $5 != "0") fail("ADC_SetRate arguments " $3 " " $4 " " $5)
    phase = 3
    next
  }
  op == "PIO_In32" || op == "PIO_Out32" {
    if (phase != 3) fail(op " before Go")
    if ($3 != board) fail(op " for board " $3)
    if (op == "PIO_In32" && $4 == "0x38") {
      endCycle()
      ++cycles
      start[cycles] = $1
      expected = 2 * (int(hex($6) / 2048) % 2 == 1 ? 8 : 4)
      starts = 0; commands = 0; counts = 0; reads = 0; count = -1
    } else if (cycles == 0) {
      fail("register access before the first cycle")
    } else if (op == "PIO_Out32" && $4 == "0x00") {
      if (commands > 0) fail("start register written after the commands")
      ++starts
    } else if (op == "PIO_Out32" && ($4 == "0x38" || $4 == "0x3C")) {
      if (starts != 1 || counts > 0) fail("command out of order")
      ++commands
    } else if (op == "PIO_In32" && $4 == "0x28") {
      if (commands != expected) fail("count read after " commands " of " expected " commands")
      ++counts
      count = hex($6)
    } else if (op == "PIO_In32" && $4 == "0x30") {
      if (counts != 1) fail("FIFO read before the count")
      ++reads
    } else {
      fail("unexpected register access")
    }
    next
  }
  { fail("unexpected call " op) }
  END {
    if (failed) exit 1
    endCycle()
    if (failed) exit 1
    if (phase != 3) { print "FAIL: no BRD_Reset, ADC_SetDifferential, ADC_SetRate" > "/dev/stderr"; exit 1 }
    if (cycles < 3) { print "FAIL: only " cycles " cycles" > "/dev/stderr"; exit 1 }
    # Gaps between cycle starts: no burst of piled-up ticks, about 100 ms.
    n = 0
    for (i = 2; i <= cycles; ++i) gap[++n] = start[i] - start[i - 1]
    for (i = 2; i <= n; ++i) {
      value = gap[i]
      for (j = i - 1; j >= 1 && gap[j] > value; --j) gap[j + 1] = gap[j]
      gap[j + 1] = value
    }
    median = gap[int((n + 1) / 2)]
    printf "%d whole cycles; gaps %.1f to %.1f ms, median %.1f ms\n", cycles, gap[1] / 1000, gap[n] / 1000, median / 1000
    if (gap[1] < 50000) { print "FAIL: a cycle came " gap[1] " us after the previous one" > "/dev/stderr"; exit 1 }
    if (median < 80000 || median > 150000) { print "FAIL: median gap " median " us" > "/dev/stderr"; exit 1 }
  }
' "$trace"
echo "exit code 0"
