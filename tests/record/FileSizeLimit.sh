#!/usr/bin/env bash
# The simulated library's trace and the recording library under a file size
# limit (ulimit -f) with SIGXFSZ at its default, as a user's shell leaves it:
# the write over the limit is an error like a full disk. The program lives
# on to its end, one message says the file stops, the file holds whole lines
# up to the limit, and a recording that stopped there still replays.
# Usage: FileSizeLimit.sh <fifo-depth-check> <recording library> <simulated library>
# Works in a folder of its own (mktemp -d), removed at the end.
. "$(dirname "$0")/lib.sh"
trap - XFSZ  # the default: the test sees what a user's shell does

# name | limit (KiB) | cycles | the file's variable | its name in the message
while IFS="|" read -r name limit cycles variable what; do
  name=${name%% *} limit=${limit%% *} cycles=${cycles%% *} variable=${variable%% *}
  file=$work/$name
  status=0
  (
    ulimit -f "$limit"
    if [ "$variable" = TARNIX_RECORD_FILE ]; then
      export LD_LIBRARY_PATH=$recorder_dir TARNIX_RECORD_TARGET=$simulated
    fi
    export "$variable=$file"
    exec "$check" -b 0 -n "$cycles" -i 0
  ) >/dev/null 2>"$work/$name.err" || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status (153: killed by SIGXFSZ)"
  [ "$(cat "$work/$name.err")" = "tarnix simulator: '$file': cannot write the $what (File too large: over the file size limit (ulimit -f)); the $what stops" ] ||
    fail "$name: reported $(cat "$work/$name.err")"
  size=$(stat -c %s "$file")
  [ "$size" -le $((limit * 1024)) ] || fail "$name: $size bytes, over the limit"
  [ "$size" -gt $((limit * 1024 - 200)) ] || fail "$name: only $size bytes of $((limit * 1024))"
  [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] || fail "$name: the last line is cut"
  printf 'replay "%s"\n' "$file" >"$work/$name.scn"
  status=0
  TARNIX_SIM_SCENARIO="$work/$name.scn" "$check" -b 0 -n 1 >/dev/null 2>"$work/$name.replay.err" || status=$?
  ! grep -q 'recording error\|cut off' "$work/$name.replay.err" ||
    fail "$name: does not replay: $(cat "$work/$name.replay.err")"
  echo "$name: stopped at $size bytes under a $limit KiB limit, the program lived on"
done <<'EOF_TABLE'
trace          |8  |40 |TARNIX_SIM_TRACE  |trace
recording      |200|300|TARNIX_RECORD_FILE|recording
recording-small|4  |40 |TARNIX_RECORD_FILE|recording
EOF_TABLE
