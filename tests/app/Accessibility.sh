#!/usr/bin/env bash
# The real program read through AT-SPI, as a screen reader reads it: under
# Xvfb with a session bus and at-spi2-core's accessibility bus of its own,
# the program with Qt's accessibility bridge on and the simulated board
# giving a wrong count every cycle. AccessibleWindow.py drives and reads the
# window. Whatever the outcome, the program, the accessibility bus and its
# registry, the session bus and the server end, and the test fails if any
# of them is left running.
# Usage: Accessibility.sh <program> <XWindowTool> <work dir>
set -euo pipefail
program=$1
window_tool=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
launcher_program=/usr/libexec/at-spi-bus-launcher

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

source "$here/../../tools/xvfb.sh"
fifo_need Xvfb xdotool dbus-run-session dbus-send || exit 1
[ -x "$launcher_program" ] || fail "$launcher_program is missing (at-spi2-core, tools/deps.sh)"
"$python" -c 'import pyatspi' 2>/dev/null ||
  fail "$python cannot import pyatspi (python3-pyatspi, tools/deps.sh)"

rm -rf "$work"
launcher=
# Every process of this session has its runtime folder in its environment,
# the registry the accessibility bus starts included.
session_processes() {
  grep -lsa "XDG_RUNTIME_DIR=$work/runtime" /proc/[0-9]*/environ 2>/dev/null |
    cut -d/ -f3 || true
}
cleanup() {
  if [ -n "${FIFO_PROGRAM_PID:-}" ]; then kill "$FIFO_PROGRAM_PID" 2>/dev/null || true; fi
  # The launcher ends the accessibility bus it started.
  if [ -n "$launcher" ]; then kill "$launcher" 2>/dev/null || true; fi
  fifo_xvfb_cleanup
}
fifo_xvfb_session "$work" || exit 1
trap cleanup EXIT
trace=$work/trace.txt
printf 'fault count 40 every 1\n' >"$work/scenario.scn"

# Under LeakSanitizer, Qt's X11 platform leaves an allocation inside the
# system's D-Bus library at exit: suppressed on top of any suppressions given.
if [ -n "${LSAN_OPTIONS:-}${ASAN_OPTIONS:-}" ]; then
  given=$(printf '%s\n' "${LSAN_OPTIONS:-}" | tr ':' '\n' | sed -n 's/^suppressions=//p' | head -n1)
  { [ -n "$given" ] && cat "$given"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
fi

"$launcher_program" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher=$!
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  kill -0 "$launcher" 2>/dev/null || fail "the accessibility bus did not start: $(cat "$work/launcher.log")"
  sleep 0.1
done

fifo_start_window env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TARNIX_SIM_SCENARIO="$work/scenario.scn" \
  TARNIX_SIM_TRACE="$trace" "$program" || fail "the window did not appear"
status=0
"$python" "$here/AccessibleWindow.py" "$FIFO_PROGRAM_PID" "$trace" || status=$?
fifo_close_window "$window_tool" || status=1

cleanup
trap - EXIT
# What this script starts from here on is no process of the session.
unset XDG_RUNTIME_DIR
left=
for _ in $(seq 50); do
  left=$(session_processes)
  [ -z "$left" ] && break
  sleep 0.1
done
if [ -n "$left" ]; then
  for pid in $left; do
    echo "left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
    kill "$pid" 2>/dev/null || true
  done
  fail "processes of the session were left running"
fi
rm -rf "$work"
exit "$status"
