#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What NUV costs while it waits and while it plays, against mpv on the same sound sink, in one run:
# the wake-ups (context switches of all the program's threads) and the CPU time over a stretch of
# wall time, idle (NUV: the feed listed, nothing open; mpv: idle, nothing loaded), playing, and
# paused. Also the resident memory of NUV with the feed listed against bare_window's.
#
# The sink keeps real time: the default ALSA device (set up in a private HOME per program) is
# converted to 44.1 kHz 16-bit stereo and written by ALSA's `file` plugin into a pipe that a reader
# drains at 176,400 bytes a second, so a player can run ahead of the clock by the pipe's size only.
# NUV runs under Xvfb with a private session bus, as on a desktop, against the sample feed server.
# Usage: bench/idle.sh [nuv binary] [seconds]   (default: build/src/ui/nuv, 60 s)
set -euo pipefail
nuv=$(realpath "${1:-build/src/ui/nuv}") seconds=${2:-60}
build=$(dirname "$nuv")/../..
server=$build/tools/nuv-sample-server
bare=$build/bench/bare_window
command -v mpv >/dev/null || { echo "mpv is needed as the reference" >&2; exit 1; }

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
Xvfb -displayfd 3 -screen 0 1600x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"

exec 4>"$work/bus"
dbus-daemon --session --nofork --address="unix:path=$work/bus.socket" --print-address=4 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")

# A private HOME whose default sound device is a real-time sink of its own, in $home.
sink() {
  home=$work/$1
  mkdir "$home"
  mkfifo "$home/sink"
  cat >"$home/.asoundrc" <<EOF
pcm.!default { type plug; slave { pcm "paced"; format S16_LE; rate 44100; channels 2 } }
pcm.paced { type file; slave.pcm "null"; file "$home/sink"; format "raw" }
EOF
  # Reads at the sample rate, and waits for the next writer when one closes the pipe.
  python3 - "$home/sink" 176400 >/dev/null 2>&1 <<'EOF' &
import os, sys, time
path, rate = sys.argv[1], int(sys.argv[2])
while True:
    pipe = os.open(path, os.O_RDONLY)
    start, read = time.monotonic(), 0
    while data := os.read(pipe, rate // 20):
        read += len(data)
        time.sleep(max(0.0, start + read / rate - time.monotonic()))
    os.close(pipe)
EOF
  pids+=($!)
}

# Context switches of each thread ("tid count" lines), and the process's user + system CPU in clock
# ticks (which keeps the time of threads that have ended).
switches() {
  for task in /proc/"$1"/task/*; do
    awk -v t="${task##*/}" '/ctxt_switches/ { n += $2 } END { print t, n }' "$task/status" 2>/dev/null || true
  done
}
# The switches between two snapshots: of threads in both, and all of those started in between.
switches_between() { awk 'NR == FNR { before[$1] = $2; next } { n += $2 - before[$1] } END { print n }' "$1" "$2"; }
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
threads() { ls /proc/"$1"/task | wc -l; }
rss_mib() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' /proc/"$1"/status; }

measure() {
  local pid=$1 label=$2 c0 c1 s
  sleep 2
  switches "$pid" >"$work/before" && c0=$(cpu_ticks "$pid")
  sleep "$seconds"
  switches "$pid" >"$work/after" && c1=$(cpu_ticks "$pid")
  s=$(switches_between "$work/before" "$work/after")
  awk -v l="$label" -v s="$s" -v c=$((c1 - c0)) -v t="$seconds" -v hz="$(getconf CLK_TCK)" -v th="$(threads "$pid")" \
    'BEGIN { printf "%-16s %3d threads  %6d wake-ups (%6.2f/s)  CPU %5d ms (%.3f%%)\n", l, th, s, s / t, c * 1000 / hz, c * 100 / hz / t }'
}

echo "over ${seconds} s each; load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# NUV: the window up with the feed listed; then the longest sample episode (the last in the list)
# chosen and selected at the window by keyboard, played and paused through the media controls.
sink nuv
HOME="$home" NUV_FEED_URL="$base/rss/1.xml" QT_QPA_PLATFORM=xcb "$nuv" >"$work/nuv.log" 2>&1 &
nuv_pid=$!
pids+=("$nuv_pid")
window=$(xdotool search --sync --name '^NUV - v' | head -n 1)
sleep 1
nuv_rss=$(rss_mib "$nuv_pid")
measure "$nuv_pid" "NUV idle"

# By keyboard, so that it works whatever size the desktop's font gives the window: the list has the
# focus when the window opens, End chooses its last item, and Tab goes on to Reload, then Select.
xdotool windowfocus --sync "$window" key End Tab Tab space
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
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.nuv /org/mpris/MediaPlayer2 \
  org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Metadata | grep -q 'Episode 5' ||
  { echo "the longest episode was not selected" >&2; exit 1; }
sleep 1.5  # the window's settling wait after Select
mpris Play
measure "$nuv_pid" "NUV playing"
mpris Pause
measure "$nuv_pid" "NUV paused"
status=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.nuv /org/mpris/MediaPlayer2 \
  org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus | tail -n 1)
[[ "$status" == *Paused* ]] || { echo "NUV was not paused at the end: $status" >&2; exit 1; }
kill "$nuv_pid"

# mpv on a sink of its own, driven over its IPC socket.
sink mpv
HOME="$home" mpv --no-config --vo=null --ao=alsa --idle=yes --terminal=no \
  --input-ipc-server="$work/mpv.socket" &
mpv_pid=$!
pids+=("$mpv_pid")
mpv_ipc() {
  python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode() + b"\n")
s.recv(4096)' "$work/mpv.socket" "$1"
}
for _ in $(seq 100); do [ -S "$work/mpv.socket" ] && break; sleep 0.1; done
measure "$mpv_pid" "mpv idle"
mpv_ipc "{\"command\": [\"loadfile\", \"$base/audio/5.wav\"]}"
measure "$mpv_pid" "mpv playing"
mpv_ipc '{"command": ["set_property", "pause", true]}'
measure "$mpv_pid" "mpv paused"

QT_QPA_PLATFORM=xcb "$bare" &
bare_pid=$!
pids+=("$bare_pid")
xdotool search --sync --pid "$bare_pid" >/dev/null
sleep 1
echo "RSS: NUV with the feed listed $nuv_rss MiB, bare_window $(rss_mib "$bare_pid") MiB"
kill "$bare_pid"
