#!/usr/bin/env bash
# tools/xvfb.sh leaves no server or session bus behind when the program under
# test fails to show its window: the EXIT trap runs under set -e, where a
# kill of a program already gone once ended the trap before the server.
# Usage: XvfbCleanup.sh (works in a folder of its own, removed at the end)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A session whose program exits at once without a window.
status=0
bash -c 'set -euo pipefail
  source "$1/tools/xvfb.sh"
  fifo_xvfb_session "$2/session"
  echo "$FIFO_XVFB_PID" >"$2/server.pid"
  # The bus daemon is the server'"'"'s sibling under dbus-run-session.
  session=$(awk "/^PPid:/ { print \$2 }" "/proc/$FIFO_XVFB_PID/status")
  pgrep -P "$session" -x dbus-daemon >"$2/bus.pid"
  fifo_start_window false' sh "$root" "$work" >"$work/out.txt" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  echo "FAIL: a program without a window was taken as started" >&2
  exit 1
fi
grep -q "the window did not appear" "$work/out.txt" || {
  echo "FAIL: no message for the missing window:" >&2
  cat "$work/out.txt" >&2
  exit 1
}
for what in server bus; do
  pid=$(cat "$work/$what.pid")
  [ -n "$pid" ] || { echo "FAIL: no $what pid recorded" >&2; exit 1; }
  for _ in $(seq 50); do
    # A zombie has been ended; it waits only for its parent.
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || echo gone)
    [ "$state" = gone ] || [ "$state" = Z ] && break
    sleep 0.1
  done
  if [ "$state" != gone ] && [ "$state" != Z ]; then
    echo "FAIL: the $what (pid $pid) is still running" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
done
echo "PASS: server and bus ended after a failed start"
