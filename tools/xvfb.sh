# A private Xvfb for the scripts that drive the real window program.
# Sourced; fifo_start_xvfb WORK starts Xvfb on a free display (it reports the
# number itself), exports DISPLAY and sets FIFO_XVFB_PID. It fails with a
# message on standard error when the server does not come up.

fifo_start_xvfb() {
  local work=$1
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  FIFO_XVFB_PID=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
}
