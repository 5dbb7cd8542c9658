#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built program's command line: --help and --version print and end without a display; an
# unknown option and an empty address are refused on stderr, naming them, before any window opens.
set -euo pipefail
nuv=$1 version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$1" >&2; failed=1; }

# Runs NUV with no display to reach; sets status, and leaves its output in $work/out and $work/err.
run_without_display() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$nuv" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
}

for option in --help -h; do
  run_without_display "$option"
  [ "$status" -eq 0 ] || fail "$option: status $status: $(cat "$work/err")"
  grep -q '^Usage: .*nuv \[options\] \[URL\]$' "$work/out" || fail "$option printed: $(cat "$work/out")"
done

for option in --version -v; do
  run_without_display "$option"
  [ "$status" -eq 0 ] || fail "$option: status $status: $(cat "$work/err")"
  [ "$(cat "$work/out")" = "NUV $version" ] || fail "$option printed '$(cat "$work/out")', not 'NUV $version'"
done

# Qt's own options are taken out by the window system's start, so the refusal comes after it.
status=0
QT_QPA_PLATFORM=offscreen "$nuv" --no-such-option >"$work/out" 2>"$work/err" </dev/null || status=$?
[ "$status" -ne 0 ] || fail "an unknown option ended with status 0"
grep -qF "Unknown option 'no-such-option'" "$work/err" || fail "the refusal did not name the option: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "an unknown option printed on stdout: $(cat "$work/out")"
status=0
QT_QPA_PLATFORM=offscreen "$nuv" "" >"$work/out" 2>"$work/err" </dev/null || status=$?
[ "$status" -eq 1 ] || fail "an empty address ended with status $status"
grep -qF "the URL is empty" "$work/err" || fail "the refusal of an empty address said: $(cat "$work/err")"
exit $failed
