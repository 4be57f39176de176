#!/usr/bin/env bash
# Soak: the metrics file, rewritten every 5 s with its sync, costs a run of
# 64 simulated boards at -i 100 no interval boundary. The same run with and
# without --metrics-file, side by side for DURATION (5m unless given) so both
# see the same machine: the run with the file skips no boundary. When the run
# without it (the baseline) skips some too, the machine could not keep the
# pace and the test is skipped (exit 77), saying what both runs skipped. The
# cycle time is not judged (--max-cycle-time=off): a busy machine's slow
# cycle is the baseline's to measure, not a fault of these boards. That the
# rewrites are off the run thread at all is file-off-run-thread.sh's test.
. "$(dirname "$0")/lib.sh"
duration=${DURATION:-5m}

printf 'boards 64\n' >"$work/rack.scn"
export TARNIX_SIM_SCENARIO=$work/rack.scn
unset TARNIX_SIM_TRACE
start with "$CHECK" -b all -t "$duration" -i 100 --max-cycle-time=off --json \
  --metrics-file="$work/fifo-depth.prom"
with_pid=$started
start without "$CHECK" -b all -t "$duration" -i 100 --max-cycle-time=off --json
without_pid=$started
wait "$with_pid" || fail "the run with the file failed"
wait "$without_pid" || fail "the run without the file failed"
pids=()

skipped() {
  "$PYTHON" -c 'import json, sys; print(json.loads(open(sys.argv[1]).read().splitlines()[-1])["skipped_boundaries"])' "$1"
}
with=$(skipped "$work/with.out")
without=$(skipped "$work/without.out")
echo "skipped boundaries in $duration: $with with --metrics-file, $without without"
grep -q '^fifo_depth_running{station="[^"]*"} 0$' "$work/fifo-depth.prom" || fail "the file was not kept to the end"
if [ "$without" -gt 0 ]; then
  echo "SKIP: the machine could not keep the pace: the run without the file skipped $without" \
    "boundaries in $duration (the run with it $with)"
  exit 77
fi
[ "$with" = 0 ] || fail "the run with the file skipped $with boundaries, the run without it none"
echo "ok"
