#!/usr/bin/env bash
# The package's systemd units as systemd reads them: systemd-analyze verify
# on an instance of the station service and of its timer says nothing at all
# (an unknown key is only a warning there), and the service's exposure stays
# low. ExecStart names the check built here, for the installed path is not
# on this machine; PID 1 need not be systemd.
# Usage: UnitsTest.sh <source dir> <built fifo-depth-check>
set -euo pipefail
source_dir=$1
check=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

service=$source_dir/debian/fifo-depth.fifo-depth-check@.service
timer=$source_dir/debian/fifo-depth.fifo-depth-check@.timer
grep -q '^ExecStart=/usr/bin/fifo-depth-check --station=/etc/fifo-depth/%i.toml ' "$service" ||
  fail "ExecStart does not run the installed check on the instance's station file"
sed "s|/usr/bin/fifo-depth-check|$check|" "$service" >"$work/fifo-depth-check@.service"
cp "$timer" "$work/fifo-depth-check@.timer"

# The records go to the instance's state folder, as the user the package makes.
for line in 'StateDirectory=fifo-depth/%i' 'User=fifo-depth' 'KillSignal=SIGTERM' \
  'Restart=on-failure'; do
  grep -qxF "$line" "$service" || fail "the service lacks $line"
done
grep -q '^u fifo-depth - ' "$source_dir/debian/fifo-depth.sysusers" || fail "no fifo-depth user made"
[ "$(grep -o -- '--[a-z-]*=/var/lib/fifo-depth/%i/' "$service" | wc -l)" = 4 ] ||
  fail "not every record is in /var/lib/fifo-depth/%i/"

status=0
systemd-analyze verify --man=no "$work/fifo-depth-check@lab-1.service" \
  "$work/fifo-depth-check@lab-1.timer" >"$work/verify.txt" 2>&1 || status=$?
cat "$work/verify.txt"
[ "$status" = 0 ] || fail "systemd-analyze verify: exit $status"
[ ! -s "$work/verify.txt" ] || fail "systemd-analyze verify has remarks"

systemd-analyze security --offline=yes --threshold=25 "$work/fifo-depth-check@.service" \
  >"$work/security.txt" 2>&1 || fail "exposure above 2.5: $(tail -1 "$work/security.txt")"
tail -1 "$work/security.txt"
echo "ok"
