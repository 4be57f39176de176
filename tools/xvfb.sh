# A private Xvfb for the scripts that drive the real window program. Sourced.
#
# fifo_start_xvfb WORK
#   starts Xvfb on a free display (it reports the number itself) with a
#   session bus of its own, exports DISPLAY and DBUS_SESSION_BUS_ADDRESS and
#   sets FIFO_XVFB_PID (the server's). The bus ends with the server: without
#   one, every Qt program started would launch a bus daemon for its
#   accessibility bridge and leave it running. It fails with a message on
#   standard error when the server does not come up.
# fifo_xvfb_session WORK [remove]
#   the same, with a private XDG_RUNTIME_DIR (Qt warns on every start without
#   one) and an EXIT trap that ends the program started with fifo_start_window
#   and the server, and with "remove" deletes WORK as well.
# fifo_start_window PROGRAM [ARGUMENT...]
#   starts the program in the background (output in WORK/program.log), sets
#   FIFO_PROGRAM_PID and waits for its window, whose id it sets in
#   FIFO_WINDOW. Put "env VAR=value" in front for the program's environment.
# fifo_wait_program
#   waits for the program to end and sets FIFO_PROGRAM_STATUS.
# fifo_close_window WINDOW_TOOL
#   asks the window to close (WINDOW_TOOL: the build's tests/app/XWindowTool),
#   waits for the program and fails with its log when it did not exit 0.
# fifo_need COMMAND...
#   fails with a message naming the first command that is not there.

fifo_start_xvfb() {
  local work=$1
  rm -f "$work/display" "$work/xvfb.pid" "$work/bus"
  # dbus-run-session ends its bus when its child, the server, ends. No reset
  # when the last client leaves: a script's next program could otherwise
  # find the display gone while the server starts over.
  dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$1/bus" && echo $$ >"$1/xvfb.pid" &&
    exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset' sh "$work" \
    3>"$work/display" 2>"$work/xvfb.log" &
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  FIFO_XVFB_PID=$(cat "$work/xvfb.pid" 2>/dev/null || true)
  if [ ! -s "$work/display" ] || [ -z "$FIFO_XVFB_PID" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    if [ -n "$FIFO_XVFB_PID" ]; then kill "$FIFO_XVFB_PID" 2>/dev/null || true; fi
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
}

# Under set -e a kill that fails (the program has already gone) must not end
# the trap before the server is stopped.
fifo_xvfb_cleanup() {
  if [ -n "${FIFO_PROGRAM_PID:-}" ]; then kill "$FIFO_PROGRAM_PID" 2>/dev/null || true; fi
  if [ -n "${FIFO_XVFB_PID:-}" ]; then kill "$FIFO_XVFB_PID" 2>/dev/null || true; fi
  if [ -n "${FIFO_XVFB_REMOVE:-}" ]; then rm -rf "$FIFO_XVFB_REMOVE"; fi
  return 0
}

fifo_xvfb_session() {
  FIFO_WORK=$1
  FIFO_XVFB_REMOVE=
  [ "${2:-}" = remove ] && FIFO_XVFB_REMOVE=$FIFO_WORK
  FIFO_PROGRAM_PID=
  FIFO_XVFB_PID=
  trap fifo_xvfb_cleanup EXIT
  mkdir -p "$FIFO_WORK"
  fifo_start_xvfb "$FIFO_WORK" || return 1
  mkdir -p -m 700 "$FIFO_WORK/runtime"
  export XDG_RUNTIME_DIR=$FIFO_WORK/runtime
}

fifo_start_window() {
  "$@" >"$FIFO_WORK/program.log" 2>&1 &
  FIFO_PROGRAM_PID=$!
  FIFO_WINDOW=
  local _
  # Up to 20 s, and no longer than the program runs.
  for _ in $(seq 200); do
    FIFO_WINDOW=$(xdotool search --onlyvisible --pid "$FIFO_PROGRAM_PID" --name 'FIFO Depth' \
      2>/dev/null | head -n1 || true)
    [ -n "$FIFO_WINDOW" ] && break
    kill -0 "$FIFO_PROGRAM_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$FIFO_WINDOW" ]; then
    echo "the window did not appear: $(cat "$FIFO_WORK/program.log")" >&2
    return 1
  fi
  xdotool windowfocus --sync "$FIFO_WINDOW"
}

fifo_wait_program() {
  FIFO_PROGRAM_STATUS=0
  wait "$FIFO_PROGRAM_PID" || FIFO_PROGRAM_STATUS=$?
  FIFO_PROGRAM_PID=
}

fifo_close_window() {
  "$1" close "$FIFO_WINDOW"
  fifo_wait_program
  if [ "$FIFO_PROGRAM_STATUS" -ne 0 ]; then
    echo "fifo-depth exit code $FIFO_PROGRAM_STATUS" >&2
    cat "$FIFO_WORK/program.log" >&2
    return 1
  fi
}

fifo_need() {
  local needed
  for needed in "$@"; do
    command -v "$needed" >/dev/null || {
      echo "$needed is missing (tools/deps.sh installs it)" >&2
      return 1
    }
  done
}
