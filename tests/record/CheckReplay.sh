#!/usr/bin/env bash
# fifo-depth-check on the simulated library with fault scenarios, recorded
# through the recording library, then replayed: the output must be the same
# byte for byte (but for the summary's line naming the board library), from
# the recording and from the simulator's own trace of the recorded run. Then
# a timed replay, a recording cut in the middle of a line, and a replay that
# strays from the recording.
# Usage: CheckReplay.sh <fifo-depth-check> <recording library> <simulated library> <scenarios>
# Works in a folder of its own (mktemp -d), removed at the end.
set -euo pipefail
check=$1
recorder_dir=$(dirname "$2")
simulated=$3
scenarios=$4
work=$(mktemp -d)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

trap 'rm -rf "$work"' EXIT
unset TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE TARNIX_RECORD_TARGET TARNIX_RECORD_FILE
export LC_ALL=C

# record NAME SCENARIO ARGS...: output, status and stderr of a recorded run.
# Both runs without the stall limit: a cycle's length on a loaded machine
# (a slow cycle warns, a stall fails) is not what a replay must repeat.
record() {
  local name=$1 scenario=$2
  shift 2
  local status=0
  LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
    TARNIX_RECORD_FILE="$work/$name.rec" TARNIX_SIM_SCENARIO="$scenario" \
    TARNIX_SIM_TRACE="$work/$name.trace" \
    "$check" --max-cycle-time=off "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status" >"$work/$name.status"
}

# replay NAME RECORDING [timed] -- ARGS...: the same from a replay scenario.
replay() {
  local name=$1 recording=$2 timed=
  shift 2
  if [ "$1" = timed ]; then
    timed=" timed"
    shift
  fi
  shift  # --
  printf 'replay "%s"%s\n' "$recording" "$timed" >"$work/$name.scn"
  local status=0
  TARNIX_SIM_SCENARIO="$work/$name.scn" TARNIX_SIM_TRACE="$work/$name.trace" \
    "$check" --max-cycle-time=off "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status" >"$work/$name.status"
}

# The calls of a trace or recording without times: "PIO_In32 0 0x28 -> 0x0000000D".
calls() {
  grep -v '^#' "$1" | sed -e 's/^[0-9]* //' -e 's/ took=[0-9]*$//'
}

# The output without its line naming the board library, which differs
# between the recording library and the simulated one that replays.
board_output() {
  grep -v '^board library: ' "$1"
}

same_run() {
  local a=$1 b=$2
  cmp <(board_output "$work/$a.out") <(board_output "$work/$b.out") ||
    fail "$b: the output differs from $a's"
  cmp "$work/$a.status" "$work/$b.status" || fail "$b: exit status $(cat "$work/$b.status"), not $(cat "$work/$a.status")"
  [ ! -s "$work/$b.err" ] || fail "$b: reported $(cat "$work/$b.err")"
}

# 1. Byte for byte: scenario | check options | a line the output must have.
while IFS='|' read -r scenario options shows; do
  name=${scenario%.scn}
  # shellcheck disable=SC2086
  record "$name" "$scenarios/$scenario" $options --samples
  [ ! -s "$work/$name.err" ] || fail "$name: recording reported $(cat "$work/$name.err")"
  grep -qF -- "$shows" "$work/$name.out" || fail "$name: the recorded run does not show \"$shows\""
  head -n1 "$work/$name.rec" | grep -qx '# tarnix-trace 1' || fail "$name: no version line"
  # shellcheck disable=SC2086
  replay "$name-replayed" "$work/$name.rec" -- $options --samples
  same_run "$name" "$name-replayed"
  # shellcheck disable=SC2086
  replay "$name-from-trace" "$work/$name.trace" -- $options --samples
  same_run "$name" "$name-from-trace"
  [ "$(calls "$work/$name.rec")" = "$(calls "$work/$name-replayed.trace")" ] ||
    fail "$name: the replay's calls differ from the recorded ones"
  echo "$name: $(grep -vc '^#' "$work/$name.rec") calls, output the same"
done <<'EOF'
shortfall.scn|-b 0 -n 3|Error, FIFO has wrong amount of data: 13 != 16
excess.scn|-b 1 -n 3 -r 2|Error, FIFO has wrong amount of data: 12 != 8
count-beyond-32.scn|-b 0 -n 2|...skipping remaining readings
name-fails.scn|--board=1 --cycles=2 --range=0|Ch  7:
EOF

# 2. Timed: each replayed read lasts at least as long as the recorded one
# (8 ms each in slow-reads); untimed, the same output comes without them.
record slow "$scenarios/slow-reads.scn" -b 0 -n 1
replay slow-timed "$work/slow.rec" timed -- -b 0 -n 1
same_run slow slow-timed
awk '
  FNR == NR {
    if ($0 ~ /^#/) next
    took[++n] = substr($NF, 6) + 0
    if ($2 == "PIO_In32") { ++reads; if (took[n] >= 8000) ++slow }
    next
  }
  /^#/ { next }
  { start[++m] = $1 }
  END {
    if (m != n) { print "FAIL: " m " calls replayed, " n " recorded" > "/dev/stderr"; exit 1 }
    short = 0
    for (i = 1; i < m; ++i) if (start[i + 1] - start[i] < took[i]) ++short
    if (reads < 18 || slow != reads) { print "FAIL: " slow " of " reads " reads recorded as slow" > "/dev/stderr"; exit 1 }
    if (short > 0) { print "FAIL: " short " timed calls took less than recorded" > "/dev/stderr"; exit 1 }
    print "slow-reads: " m " calls replayed, each at least as long as recorded"
  }
' "$work/slow.rec" "$work/slow-timed.trace"

# 3. A recording cut in the middle of a line, in its second cycle: the
# replay answers its whole calls as recorded, then says where it ended.
rec=$work/shortfall.rec
whole=$(grep -n ' PIO_In32 0 0x28 ' "$rec" | sed -n 2p | cut -d: -f1)
head -n "$whole" "$rec" >"$work/cut.rec"
sed -n "$((whole + 1))p" "$rec" | head -c 20 >>"$work/cut.rec"
replay cut "$work/cut.rec" -- -b 0 -n 3 --samples
kept=$((whole - 1))
[ "$(calls "$work/cut.rec" | head -n "$kept")" = "$(calls "$work/cut.trace" | head -n "$kept")" ] ||
  fail "cut: the replay did not answer the $kept whole calls as recorded"
grep -qx "tarnix simulator: replay: $work/cut.rec:$((whole + 1)): the last line is cut off; the recording ends with the call before it" \
  "$work/cut.err" || fail "cut: no report of the cut line: $(cat "$work/cut.err")"
[ "$(grep -c 'past the end of the recording' "$work/cut.err")" -eq 1 ] ||
  fail "cut: the end is not reported once: $(cat "$work/cut.err")"
grep -q "^# replay: call $((kept + 1)) (PIO_In32 0 0x30) is past the end" "$work/cut.trace" ||
  fail "cut: the trace does not show the end at call $((kept + 1))"
echo "cut: $kept whole calls replayed as recorded, then the end reported"

# 4. Another board, another range: one report, at the call that differs
# (its operation and arguments beside the recorded ones), on standard error
# and in the trace; the run goes on to its end.
while IFS='|' read -r name options differs; do
  # shellcheck disable=SC2086
  replay "$name" "$rec" -- $options
  [ "$(grep -c 'differs from the recording' "$work/$name.err")" -eq 1 ] ||
    fail "$name: not reported once: $(cat "$work/$name.err")"
  grep -qE "replay: call [0-9]+ differs from the recording: $differs" "$work/$name.err" ||
    fail "$name: reported $(cat "$work/$name.err")"
  [ "$(grep -c '^# replay: .* differs from the recording' "$work/$name.trace")" -eq 1 ] ||
    fail "$name: the trace does not show it once"
  [ "$(grep -c ' PIO_Out32 [0-9]* 0x00 0x00000040 ' "$work/$name.trace")" -eq 3 ] ||
    fail "$name: the run did not go on to its 3 cycles"
  echo "$name: reported once"
done <<'EOF'
other-board|-b 1 -n 3|[A-Za-z_0-9]+ 1( [0-9]+)? where line [0-9]+ has [A-Za-z_0-9]+ 0( [0-9]+)?;
other-range|-b 0 -n 3 -r 2|PIO_Out32 0 0x38 0x00030901 where line [0-9]+ has PIO_Out32 0 0x38 0x00030881;
EOF

# 5. A killed program keeps every call: the recording of a check killed
# with SIGKILL replays the cycles it printed, line for line.
LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
  TARNIX_RECORD_FILE="$work/killed.rec" TARNIX_SIM_SCENARIO="$scenarios/shortfall.scn" \
  "$check" -b 0 -n 600 >"$work/killed.out" 2>"$work/killed.err" &
pid=$!
for _ in $(seq 100); do
  [ "$(grep -c '^Error' "$work/killed.out" || true)" -ge 3 ] && break
  sleep 0.1
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
cycles=$(grep -c '^Error' "$work/killed.out" || true)
[ "$cycles" -ge 3 ] || fail "killed: only $cycles cycles before the kill"
replay killed-replayed "$work/killed.rec" -- -b 0 -n "$cycles"
head -n "$(wc -l <"$work/killed.out")" "$work/killed-replayed.out" | cmp - "$work/killed.out" ||
  fail "killed: the replay of $cycles cycles differs from what the killed run printed"
echo "killed: $cycles cycles printed before SIGKILL, all replayed"

# 6. A later session goes on after the killed one's last whole line: one
# version line, no NUL bytes left, a recording that still reads.
LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
  TARNIX_RECORD_FILE="$work/killed.rec" "$check" -b 0 -n 1 >/dev/null
[ "$(grep -ac '^# tarnix-trace' "$work/killed.rec")" -eq 1 ] || fail "appended: not one version line"
[ "$(tr -dc '\000' <"$work/killed.rec" | wc -c)" -eq 0 ] || fail "appended: NUL bytes left"
replay appended "$work/killed.rec" -- -b 0 -n 1
! grep -q 'recording error' "$work/appended.err" || fail "appended: $(cat "$work/appended.err")"
echo "appended: a second session after the killed one reads as one recording"

# recorded_in_background NAME FILE ARGS...: a recorded check of its own, its
# pid in $pid, once it has printed three cycles.
recorded_in_background() {
  local name=$1 file=$2
  shift 2
  LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
    TARNIX_RECORD_FILE="$file" TARNIX_SIM_SCENARIO="$scenarios/shortfall.scn" \
    "$check" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  for _ in $(seq 100); do
    [ "$(grep -c '^Error' "$work/$name.out" || true)" -ge 3 ] && return
    sleep 0.1
  done
  fail "$name: no three cycles in 10 s"
}

# stopped NAME: SIGTERM to $pid; its exit status in $status.
stopped() {
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  grep -q '^cycles run: ' "$work/$1.out" || fail "$1: no summary (status $status)"
}

# 7. Two programs given one recording file: the second says so once and
# forwards its calls; the first's recording stays its own and replays.
recorded_in_background first "$work/shared.rec" -b 0 -t 1m
LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
  TARNIX_RECORD_FILE="$work/shared.rec" "$check" -b 0 -n 3 >"$work/second.out" 2>"$work/second.err" ||
  fail "second: exit status $?"
[ "$(cat "$work/second.err")" = "tarnix simulator: '$work/shared.rec': another program is recording into it; calls are forwarded, not recorded" ] ||
  fail "second: reported $(cat "$work/second.err")"
grep -qx 'cycles run: 3' "$work/second.out" || fail "second: $(cat "$work/second.out")"
stopped first
[ "$status" -eq 1 ] || fail "first: exit status $status"
cycles=$(sed -n 's/^cycles run: //p' "$work/first.out")
replay shared-replayed "$work/shared.rec" -- -b 0 -n "$cycles"
! grep -q 'recording error\|differs' "$work/shared-replayed.err" || fail "shared: $(cat "$work/shared-replayed.err")"
cmp <(board_output "$work/shared-replayed.out") <(grep -v '^stopped early' "$work/first.out" | grep -v '^board library: ') ||
  fail "shared: the replay differs from the first program's run"
echo "shared: the second program forwarded unrecorded, the first's $cycles cycles replay"

# 8. A recording truncated under the program (": > file", copytruncate):
# one message, and the program goes on to its summary instead of dying of
# SIGBUS.
recorded_in_background cut-under "$work/cut-under.rec" -b 0 -t 1m
: >"$work/cut-under.rec"
# The program sees the cut at its next call: a few milliseconds, far longer
# on a busy machine, so up to 10 s.
for _ in $(seq 100); do
  [ -s "$work/cut-under.err" ] && break
  sleep 0.1
done
stopped cut-under
[ "$status" -eq 1 ] || fail "cut-under: exit status $status"
[ "$(cat "$work/cut-under.err")" = "tarnix simulator: '$work/cut-under.rec': the recording was cut short by another program; the recording stops" ] ||
  fail "cut-under: reported $(cat "$work/cut-under.err")"
[ ! -s "$work/cut-under.rec" ] || fail "cut-under: the file was written after the cut"
echo "cut-under: the recording stopped with one message, the run went on"

# 9. The check's own record in the recording's file: refused before any call.
status=0
LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
  TARNIX_RECORD_FILE="$work/one.rec" "$check" --events "$work/one.rec" >"$work/one.out" 2>"$work/one.err" ||
  status=$?
[ "$status" -eq 2 ] || fail "one file: exit status $status"
grep -qF -- "--events and TARNIX_RECORD_FILE name one file" "$work/one.err" || fail "one file: $(cat "$work/one.err")"
[ ! -e "$work/one.rec" ] || fail "one file: the recording was started"
echo "one file: --events in the recording's file refused"

# 10. The recording library tells its kind and its setup errors (TarnixExt_Info):
# a recording without its target, or of a target with a bad scenario, is
# status 2 before any board is reset; a good one names what it records.
# name|target|scenario|status|what standard error or output must hold
while IFS='|' read -r name target scenario want shows; do
  status=0
  env LD_LIBRARY_PATH="$recorder_dir" ${target:+TARNIX_RECORD_TARGET="$target"} \
    TARNIX_RECORD_FILE="$work/$name.rec" ${scenario:+TARNIX_SIM_SCENARIO="$scenario"} \
    "$check" -b all --expect-library=simulated >"$work/$name.out" 2>"$work/$name.err" ||
    status=$?
  [ "$status" -eq "$want" ] || fail "$name: exit status $status, not $want"
  grep -qF -- "$shows" "$work/$name.out" "$work/$name.err" ||
    fail "$name: no \"$shows\" in $(cat "$work/$name.out" "$work/$name.err")"
  if [ "$want" -eq 2 ]; then
    ! grep -q 'BRD_Reset' "$work/$name.rec" 2>/dev/null || fail "$name: a board was reset"
  fi
  echo "$name: status $status"
done <<LIST
kind-no-target|||2|is not set up: recording error: TARNIX_RECORD_TARGET is not set
kind-bad-scenario|$simulated|/nonexistent.scn|2|is not set up: the recorded library's scenario error: /nonexistent.scn
kind-recording|$simulated||0|/record/libtarnix.so (recording of simulated)
LIST
