#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built program started as `nohup` starts it, with SIGHUP ignored: SIGHUP stays ignored, SIGTERM
# and SIGINT are caught, and SIGTERM still ends it cleanly.
set -euo pipefail
nuv=$1

work=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A feed nobody answers: NUV says so and waits for the user.
(trap '' HUP; exec env QT_QPA_PLATFORM=offscreen "$nuv" http://127.0.0.1:9/rss.xml) \
  >"$work/out" 2>"$work/err" </dev/null &
pid=$!

# The signal masks of the process, from /proc: bit n-1 stands for signal n.
has_bit() { (( (16#$1 >> ($2 - 1)) & 1 )); }
mask() { sed -n "s/^$1:[[:space:]]*//p" "/proc/$pid/status"; }

for _ in $(seq 300); do
  [ -r "/proc/$pid/status" ] || { echo "NUV ended early: $(cat "$work/err")" >&2; exit 1; }
  if has_bit "$(mask SigCgt)" 15; then break; fi
  sleep 0.1
done
failed=0
has_bit "$(mask SigCgt)" 15 || { echo "SIGTERM was never caught" >&2; failed=1; }
has_bit "$(mask SigCgt)" 2 || { echo "SIGINT is not caught" >&2; failed=1; }
has_bit "$(mask SigIgn)" 1 || { echo "SIGHUP, ignored by the launcher, is no longer ignored" >&2; failed=1; }

kill -HUP "$pid"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { echo "SIGHUP then SIGTERM ended NUV with status $status" >&2; failed=1; }
exit $failed
