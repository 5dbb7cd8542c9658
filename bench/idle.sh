#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What NUV costs while it waits: its wake-ups (context switches of all its threads) and CPU time
# over a stretch of wall time, first with the feed listed and nothing open, then with an episode
# open and paused. NUV runs under Xvfb with a private session bus, as on a desktop, against the
# sample feed server; its sound goes to ALSA's null device, set up in a private HOME.
# Usage: bench/idle.sh [nuv binary] [seconds]   (default: build/src/ui/nuv, 60 s)
set -euo pipefail
nuv=$(realpath "${1:-build/src/ui/nuv}") seconds=${2:-60}
server=$(dirname "$nuv")/../../tools/nuv-sample-server

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --port 0 >"$work/server.out" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/server.out")

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x300x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

exec 4>"$work/bus"
dbus-daemon --session --nofork --address="unix:path=$work/bus.socket" --print-address=4 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")

mkdir "$work/home"
printf 'pcm.!default { type null }\n' >"$work/home/.asoundrc"
HOME="$work/home" NUV_FEED_URL="$base/rss/1.xml" QT_QPA_PLATFORM=xcb "$nuv" >"$work/nuv.log" 2>&1 &
nuv_pid=$!
pids+=("$nuv_pid")
window=$(xdotool search --sync --name '^NUV - v' | head -n 1)

# Context switches of each thread ("tid count" lines), and the process's user + system CPU in clock
# ticks (which keeps the time of threads that have ended).
switches() {
  for task in /proc/"$nuv_pid"/task/*; do
    awk -v t="${task##*/}" '/ctxt_switches/ { n += $2 } END { print t, n }' "$task/status" 2>/dev/null || true
  done
}
# The switches between two snapshots: of threads in both, and all of those started in between.
switches_between() { awk 'NR == FNR { before[$1] = $2; next } { n += $2 - before[$1] } END { print n }' "$1" "$2"; }
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$nuv_pid"/stat; }
threads() { ls /proc/"$nuv_pid"/task | wc -l; }

measure() {
  local label=$1 c0 c1 s
  sleep 2
  switches >"$work/before" && c0=$(cpu_ticks)
  sleep "$seconds"
  switches >"$work/after" && c1=$(cpu_ticks)
  s=$(switches_between "$work/before" "$work/after")
  awk -v l="$label" -v s="$s" -v c=$((c1 - c0)) -v t="$seconds" -v hz="$(getconf CLK_TCK)" -v th="$(threads)" \
    'BEGIN { printf "%-28s %3d threads  %6d wake-ups (%5.2f/s)  CPU %5d ms (%.3f%%)\n", l, th, s, s / t, c * 1000 / hz, c * 100 / hz / t }'
}

echo "$(basename "$nuv") over ${seconds} s; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "idle, nothing open"

# Select (at the window's Select button), then Play and Pause through the media controls.
xdotool mousemove --window "$window" 508 12 click 1
mpris() {
  dbus-send --session --type=method_call --print-reply --dest=org.mpris.MediaPlayer2.nuv \
    /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player."$1" >/dev/null
}
for _ in $(seq 100); do
  status=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.nuv /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:CanPlay 2>/dev/null | tail -n 1)
  [[ "$status" == *true* ]] && break
  sleep 0.1
done
[[ "$status" == *true* ]] || { echo "the episode did not open:" >&2; cat "$work/nuv.log" >&2; exit 1; }
sleep 1.5  # the window's settling wait after Select
mpris Play
sleep 1
mpris Pause
measure "an episode open, paused"
