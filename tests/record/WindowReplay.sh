#!/usr/bin/env bash
# The window program under Xvfb, recorded through the recording library on
# the simulated one with faults in two cycles and a failing name, then
# replayed from the recording: the replay answers every recorded call as
# recorded (the simulated library's trace against the recording), and the
# window shows the same panes and list afterwards, pixel for pixel.
# Usage: WindowReplay.sh <fifo-depth> <XWindowTool> <recording library> <simulated library>
# Works in a folder of its own (mktemp -d), removed at the end.
set -euo pipefail
program=$1
window_tool=$2
recorder_dir=$(dirname "$3")
simulated=$4
work=$(mktemp -d)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for needed in Xvfb xdotool; do
  command -v "$needed" >/dev/null || fail "$needed is missing (tools/deps.sh installs it)"
done

unset TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE TARNIX_RECORD_TARGET TARNIX_RECORD_FILE

xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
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

# Faults early on, right counts at the end: cycles past the recording's end
# repeat its last cycle and add nothing to the log pane.
cat >"$work/field.scn" <<'EOF'
board 1 name-fails 0xE0000011
fault shortfall 3 at 2 board 0
fault excess 4 at 4 board 0
EOF
printf 'replay "%s"\n' "$work/field.rec" >"$work/replay.scn"

starts() {
  grep -ac ' PIO_Out32 0 0x00 0x00000040 ' "$1" 2>/dev/null || true
}

# session NAME UNTIL: runs the window, G, waits until UNTIL succeeds, Esc,
# takes a picture of the window, closes it.
session() {
  local name=$1 until=$2
  "$program" >"$work/$name.log" 2>&1 &
  program_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$program_pid" --name 'FIFO Depth' |
    head -n1) || fail "$name: the window did not appear"
  xdotool windowfocus --sync "$window"
  xdotool key g
  local _
  for _ in $(seq 150); do
    eval "$until" && break
    sleep 0.1
  done
  eval "$until" || fail "$name: timed out waiting for: $until"
  xdotool key Escape
  # The cycle under way ends, the panes repaint: the picture, once two taken
  # half a second apart are the same (up to 20 s on a busy machine).
  "$window_tool" grab "$window" "$work/$name.png" || fail "$name: no picture of the window"
  local settled=
  for _ in $(seq 40); do
    sleep 0.5
    mv "$work/$name.png" "$work/$name.before.png"
    "$window_tool" grab "$window" "$work/$name.png" || fail "$name: no picture of the window"
    cmp -s "$work/$name.before.png" "$work/$name.png" && settled=1 && break
  done
  [ -n "$settled" ] || fail "$name: the window still changed 20 s after Stop"
  "$window_tool" close "$window"
  local status=0
  wait "$program_pid" || status=$?
  program_pid=
  [ "$status" -eq 0 ] || fail "$name: exit code $status; output: $(cat "$work/$name.log")"
}

LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
  TARNIX_RECORD_FILE="$work/field.rec" TARNIX_SIM_SCENARIO="$work/field.scn" \
  session recorded '[ "$(starts "$work/field.rec")" -ge 8 ]'
! grep -q 'tarnix simulator' "$work/recorded.log" || fail "recorded: $(cat "$work/recorded.log")"
grep -q 'BRD_GetNameA 1 .* -> 0xE0000011' "$work/field.rec" || fail "no failing name recorded"

TARNIX_SIM_SCENARIO="$work/replay.scn" TARNIX_SIM_TRACE="$work/replay.trace" \
  session replayed 'grep -q "past the end of the recording" "$work/replay.trace"'

# The calls without times: every recorded one made again and answered the same.
calls() {
  grep -av '^#' "$1" | tr -d '\0' | sed -e '/^$/d' -e 's/^[0-9]* //' -e 's/ took=[0-9]*$//'
}
recorded=$(calls "$work/field.rec" | wc -l)
[ "$(calls "$work/field.rec")" = "$(calls "$work/replay.trace" | head -n "$recorded")" ] ||
  fail "the replay's first $recorded calls differ from the recording"
! grep -q 'differs from the recording' "$work/replay.trace" || fail "the window's calls strayed"
[ "$(grep -c '^# replay: ' "$work/replay.trace")" -eq 1 ] || fail "more than the end reported"

cmp "$work/recorded.png" "$work/replayed.png" ||
  fail "the window after the replay differs from the recorded one (see $work/*.png)"
echo "$recorded calls, $(starts "$work/field.rec") cycles recorded; $(starts "$work/replay.trace") replayed; the window the same"
