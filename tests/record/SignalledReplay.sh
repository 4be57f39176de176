#!/usr/bin/env bash
# A timed replay whose recording holds a call for 71 minutes: SIGTERM and
# SIGINT end the run within a second, with its JUnit file and its event log
# whole, whatever the recorded time.
# Usage: SignalledReplay.sh <fifo-depth-check> <recording library> <simulated library>
# Works in a folder of its own (mktemp -d), removed at the end.
. "$(dirname "$0")/lib.sh"

LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
  TARNIX_RECORD_FILE="$work/field.rec" "$check" --no-progress -n 3 -i 0 >/dev/null
# The last cycle's first count read takes the longest time a recording holds;
# past the end of the recording that cycle repeats, and so does the wait.
last=$(grep -n ' PIO_In32 0 0x30 ' "$work/field.rec" | tail -n 20 | head -n 1 | cut -d: -f1)
sed -i "${last}s/took=[0-9]*/took=4294967295/" "$work/field.rec"
printf 'replay "%s" timed\n' "$work/field.rec" >"$work/replay.scn"

for signal in TERM INT; do
  rm -f "$work/junit.xml" "$work/events.jsonl"
  TARNIX_SIM_SCENARIO="$work/replay.scn" "$check" --no-progress -n 100 -i 0 \
    --max-cycle-time=off --junit="$work/junit.xml" --events="$work/events.jsonl" \
    >"$work/out" 2>"$work/err" &
  pid=$!
  sleep 2
  kill -0 "$pid" 2>/dev/null || fail "SIG$signal: the run ended before the long call: $(cat "$work/err")"
  sent=$(date +%s%N)
  kill -"$signal" "$pid"
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  took_ms=$((($(date +%s%N) - sent) / 1000000))
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    wait "$pid" || true
    fail "SIG$signal: the run still waits on the recorded time after 5 s"
  fi
  status=0
  wait "$pid" || status=$?
  [ "$took_ms" -lt 1000 ] || fail "SIG$signal: the run took $took_ms ms to end"
  [ "$status" -lt 128 ] || [ "$status" -eq 130 ] || [ "$status" -eq 143 ] ||
    fail "SIG$signal: status $status: $(cat "$work/err")"
  grep -q '<testsuites' "$work/junit.xml" || fail "SIG$signal: no JUnit file"
  tail -n 1 "$work/events.jsonl" | grep -q '"type":"end"' || fail "SIG$signal: no end event"
  grep -q '^stopped early by a signal$' "$work/out" || fail "SIG$signal: the stop is not told: $(cat "$work/out")"
done
echo ok
