#!/usr/bin/env bash
# The metrics file's rewrites during the run happen off the run thread: in
# strace's record of the renames that put the file in place, the run thread
# (the process's first) makes the first one and the last one alone, and the
# rewrites every 5 s between come from another thread.
. "$(dirname "$0")/lib.sh"

four_boards
status=0
# LeakSanitizer cannot stop a traced process to look for leaks (it would end
# the check with status 134 in the sanitizer build): leaks are not what is
# tested here.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$STRACE" -f -qq -o "$work/trace" -e trace=rename,renameat,renameat2 -e signal=none \
  "$CHECK" -b all -t 12s -i 20 --metrics-file="$work/fifo-depth.prom" >"$work/check.out" ||
  status=$?
[ "$status" = 1 ] || fail "the check ended with status $status, not 1"
"$PYTHON" - "$work/trace" <<'PY' || fail "where the file was written"
import re, sys
lines = [l for l in open(sys.argv[1]) if "fifo-depth.prom" in l and "= 0" in l]
threads = [int(re.match(r"(\d+)", l).group(1)) for l in lines]
if not threads:
    sys.exit("no rename of the file traced")
run = threads[0]
print("renames of the file by thread: %s (run thread %d)" % (threads, run))
if threads[-1] != run or threads.count(run) != 2:
    sys.exit("the run thread renamed the file %d times, not at the start and the end alone"
             % threads.count(run))
if len(threads) - 2 < 2:
    sys.exit("fewer than two rewrites during the run")
PY
echo "ok"
