#!/usr/bin/env bash
# The real program on the simulated board library, under Xvfb, driven with
# real key presses and window requests. Cases:
#   polling            G starts polling, Esc stops it, the window is closed as a
#                      window manager closes it. The trace must show the start-up
#                      calls in order, then whole cycles about 100 ms apart.
#   slow-escape        cycles outlast the tick; Esc during one: no further cycle.
#   slow-close         the same with the close request: the program ends after
#                      the cycle it was in.
#   destroyed          another X client destroys the polling window: the
#                      program ends as when the window is closed.
#   closed-descriptors started with standard input, output and error closed:
#                      they are /dev/null, not the board library's trace.
# Each case must end with exit code 0.
# Usage: EndToEnd.sh <program> <XWindowTool> [case, default polling]
# Works in a folder of its own (mktemp -d), removed at the end.
set -euo pipefail
program=$1
window_tool=$2
work=$(mktemp -d)
case=${3:-polling}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for needed in Xvfb xdotool; do
  command -v "$needed" >/dev/null || fail "$needed is missing (tools/deps.sh installs it)"
done

source "$(dirname "$0")/../../tools/xvfb.sh"
fifo_xvfb_session "$work" remove || exit 1
trace=$work/trace.txt
rm -f "$trace"

# Under LeakSanitizer, Qt's X11 platform leaves an allocation inside the
# system's D-Bus library at exit: suppressed on top of any suppressions given.
if [ -n "${LSAN_OPTIONS:-}${ASAN_OPTIONS:-}" ]; then
  given=$(printf '%s\n' "${LSAN_OPTIONS:-}" | tr ':' '\n' | sed -n 's/^suppressions=//p' | head -n1)
  { [ -n "$given" ] && cat "$given"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
fi

# Starts the program on the simulated board, with the scenario given (none:
# the default boards), and presses G on the selected range item.
start_polling() {
  local scenario=
  if [ -n "${1:-}" ]; then
    scenario=$work/scenario.scn
    printf '%s\n' "$1" >"$scenario"
  fi
  fifo_start_window env TARNIX_SIM_SCENARIO="$scenario" TARNIX_SIM_TRACE="$trace" "$program" ||
    fail "the window did not appear"
  xdotool key g
  for _ in $(seq 100); do
    grep -q ' BRD_Reset ' "$trace" && break
    sleep 0.1
  done
  grep -q ' BRD_Reset ' "$trace" || fail "G did not start polling"
}

cycle_starts() {
  grep -c ' PIO_Out32 [0-9-]* 0x00 ' "$trace" || true
}

# Waits until a cycle begins after the ones counted so far.
wait_for_cycle_start() {
  local before
  before=$(cycle_starts)
  for _ in $(seq 1000); do
    [ "$(cycle_starts)" -gt "$before" ] && return 0
    sleep 0.01
  done
  fail "no cycle started"
}

# Waits up to 10 s for the program to end; it must end with 0.
expect_program_end() {
  for _ in $(seq 100); do
    kill -0 "$FIFO_PROGRAM_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$FIFO_PROGRAM_PID" 2>/dev/null && fail "the program still runs: $1"
  fifo_wait_program
  [ "$FIFO_PROGRAM_STATUS" -eq 0 ] ||
    fail "exit code $FIFO_PROGRAM_STATUS; output: $(cat "$work/program.log")"
}

# Every register read takes 25 ms: a cycle of the default board 0 (18 reads)
# lasts about 450 ms, so the tick is always overdue when a cycle ends. The
# operator's input arrives early in the second cycle. (Before input was
# fetched after a slow cycle, Esc let one more cycle start in 7 of 10 runs,
# the close request one or two more in 10 of 10.)
slow_cycle() {
  start_polling "fault delay 25000 PIO_In32 from 0"
  [ "$(cycle_starts)" -gt 0 ] || wait_for_cycle_start
  wait_for_cycle_start
  sleep 0.05
  during=$(cycle_starts)
}

# After the input was sent: a loaded machine may have been slow to send it,
# so the cycle it came in is the last one begun by then.
input_sent() {
  local now
  now=$(cycle_starts)
  [ "$now" -eq "$during" ] || echo "(the input went out only in cycle $now)"
  during=$now
}

case $case in
  slow-escape)
    slow_cycle
    xdotool key Escape
    input_sent
    sleep 2
    after=$(cycle_starts)
    echo "cycles started: $during when Esc was pressed, $after two seconds later"
    [ "$after" -eq "$during" ] || fail "$((after - during)) cycles started after Esc"
    "$window_tool" close "$FIFO_WINDOW"
    expect_program_end "after the close request"
    exit 0
    ;;
  slow-close)
    slow_cycle
    "$window_tool" close "$FIFO_WINDOW"
    input_sent
    expect_program_end "after the close request"
    after=$(cycle_starts)
    echo "cycles started: $during when the window was closed, $after at the end"
    [ "$after" -eq "$during" ] || fail "$((after - during)) cycles started after the close request"
    exit 0
    ;;
  destroyed)
    start_polling
    sleep 0.5
    xdotool windowclose "$FIFO_WINDOW"
    expect_program_end "with its window destroyed"
    exit 0
    ;;
  closed-descriptors)
    fifo_start_window sh -c 'TARNIX_SIM_TRACE="$1" exec "$2" <&- >&- 2>&-' sh "$trace" "$program" ||
      fail "the window did not appear"
    [ -s "$trace" ] || fail "the board library wrote no trace"
    for fd in 0 1 2; do
      target=$(readlink "/proc/$FIFO_PROGRAM_PID/fd/$fd" || true)
      [ "$target" = /dev/null ] || fail "descriptor $fd is '$target', not /dev/null"
    done
    "$window_tool" close "$FIFO_WINDOW"
    expect_program_end "after the close request"
    echo "descriptors 0, 1 and 2 on /dev/null"
    exit 0
    ;;
  polling) ;;
  *) fail "unknown case $case" ;;
esac

start_polling
sleep 1
xdotool key Escape
"$window_tool" close "$FIFO_WINDOW"
expect_program_end "after the close request"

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
