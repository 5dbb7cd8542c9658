#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs NUV into a scratch prefix, runs it under Xvfb against the sample feed server, waits
# for the main window by its caption, takes a screenshot, then closes it answering Yes to "Exit?".
# The last argument says where NUV finds a session bus:
#   private-bus  a session bus of its own, started here and stopped at the end, as on a desktop;
#   no-bus       none at all, as on a server or CI machine.
set -euo pipefail
build_dir=$1 sample_server=$2 close_window=$3 out_dir=$4 bus=$5

mkdir -p "$out_dir"
# A sanitizer build adds options of its own for the programs run here.
[ -z "${NUV_E2E_ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$NUV_E2E_ASAN_OPTIONS"
source "$(dirname "$0")/installed_nuv.sh"
ls "$work"/prefix/share/applications/*.desktop >/dev/null

"$sample_server" --port 0 >"$work/server.out" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/server.out")

# NUV starts only once the display answers a client: Xvfb names its display before some of
# its start-up is over, and two of these tests may start their servers at the same moment.
# No reset when the last client goes (the readiness check, a NUV that closed): a client that
# connects while the server resets can be refused, more often the busier the machine.
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -screen 0 800x300x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
display_answers() {
  [ -s "$work/display" ] && xdpyinfo -display ":$(head -n 1 "$work/display")" >/dev/null 2>&1
}
for _ in $(seq 150); do
  display_answers && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if ! display_answers; then
  echo "the virtual display did not answer (display '$(head -n 1 "$work/display" 2>/dev/null)'); Xvfb's log:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

case "$bus" in
  private-bus)
    exec 4>"$work/bus"
    dbus-daemon --session --nofork --address="unix:path=$work/bus.socket" --print-address=4 2>"$work/bus.log" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || { echo "the private session bus did not start" >&2; cat "$work/bus.log" >&2; exit 1; }
    export DBUS_SESSION_BUS_ADDRESS
    ;;
  no-bus)
    unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
    ;;
  *)
    echo "unknown bus mode: $bus" >&2
    exit 2
    ;;
esac

# Opened as a browser opens a podcast link; the link wins over the environment's feed, which
# goes nowhere.
NUV_FEED_URL="http://127.0.0.1:9/nothing.xml" QT_QPA_PLATFORM=xcb "$nuv" "${base/#http:/feed:}/rss/1.xml" \
  >"$work/nuv.log" 2>&1 &
nuv_pid=$!
pids+=("$nuv_pid")

# Prints the id of the first visible window whose name matches $1, waiting up to $2 tenths of a second.
wait_for_window() {
  for _ in $(seq "${2:-600}"); do
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$nuv_pid" 2>/dev/null || { echo "NUV exited early:" >&2; cat "$work/nuv.log" >&2; return 1; }
    sleep 0.1
  done
  echo "no window named '$1' appeared" >&2
  return 1
}

# Waits up to 30 s for NUV to end, with exit status 0.
expect_exit() {
  for _ in $(seq 300); do
    kill -0 "$nuv_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$nuv_pid" 2>/dev/null; then
    echo "NUV did not exit $1" >&2
    cat "$work/nuv.log" >&2
    exit 1
  fi
  local status=0
  wait "$nuv_pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "NUV exited with status $status $1" >&2
    cat "$work/nuv.log" >&2
    exit 1
  fi
}

# True when the process $1 holds a connection to the session bus.
on_session_bus() {
  local name
  for name in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.ListNames | grep -o '":[0-9.]*"' | tr -d '"'); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
      grep -qw "uint32 $1" && return 0
  done
  return 1
}

main_window=$(wait_for_window '^NUV - v[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$')
if [ "$bus" = private-bus ]; then
  on_session_bus "$nuv_pid" || { echo "NUV is not on the private session bus" >&2; exit 1; }
  echo "NUV is on the private session bus"
  # A second start with an address hands it to this window and ends with status 0; one that
  # opened a window of its own would still be running when the time is up.
  status=0
  QT_QPA_PLATFORM=xcb timeout 30 "$nuv" "podcast:${base#http:}/rss/1.xml" >"$work/second.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "the second start ended with status $status" >&2; cat "$work/second.log" >&2; exit 1; }
  windows=$(xdotool search --onlyvisible --name '^NUV - v' 2>/dev/null | wc -l)
  [ "$windows" -eq 1 ] || { echo "$windows main windows after the second start" >&2; exit 1; }
  echo "a second start handed its address to the running window"
fi
sleep 0.5
import -window root "$out_dir/nuv-main-window.png"
echo "screenshot: $out_dir/nuv-main-window.png"

# Ask as a window manager's close button would; ask again if the first request got lost
# while the server was busy.
question=""
for _ in $(seq 6); do
  "$close_window" "$main_window"
  question=$(wait_for_window '^Confirm$' 100) && break
done
[ -n "$question" ] || { echo "the close question never appeared" >&2; cat "$work/nuv.log" >&2; exit 1; }
xdotool windowfocus --sync "$question" key --clearmodifiers alt+y

expect_exit "after Yes to Exit?"
echo "NUV closed on Yes"

# SIGTERM in the middle of a download, as when the session logs out: the transfer stops, nothing
# is left where the file was to go (not even the file being written), nothing is asked, and the
# status is 0. The file dialog leaves nothing in the user's configuration folder either.
"$sample_server" --port 0 --pace 20000 >"$work/paced.out" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/paced.out" ] && break; sleep 0.1; done
paced=$(head -n 1 "$work/paced.out")
home="$work/home" saved="$work/saved"
mkdir -p "$home" "$saved"
HOME="$home" XDG_CONFIG_HOME="$home/.config" NUV_FEED_URL="$paced/rss/1.xml" QT_QPA_PLATFORM=xcb \
  "$nuv" >"$work/nuv.log" 2>&1 &
nuv_pid=$!
pids+=("$nuv_pid")
main_window=$(wait_for_window '^NUV - v')
xdotool windowfocus --sync "$main_window" key --clearmodifiers ctrl+s  # Download
file_dialog=$(wait_for_window '^Save As$' 300)
xdotool windowfocus --sync "$file_dialog" key --clearmodifiers ctrl+a type "$saved/episode.wav"
sleep 0.3
xdotool key --clearmodifiers Return
wait_for_window '^Download episode.wav$' 300 >/dev/null
sleep 1  # the transfer under way; its file is written where the folder listing may not show it
kill -TERM "$nuv_pid"
expect_exit "after SIGTERM during a download"
left=$(ls -A "$saved")
[ -z "$left" ] || { echo "left after SIGTERM: $left" >&2; exit 1; }
stored=$(find "$home" -mindepth 1)
[ -z "$stored" ] || { echo "stored in the home folder: $stored" >&2; exit 1; }
echo "NUV ended cleanly on SIGTERM during a download"

# A feed that cannot be loaded at start-up: the reason is shown, no main window opens, and
# the program ends once the box is acknowledged.
NUV_FEED_URL="$base/no-such-feed.xml" QT_QPA_PLATFORM=xcb "$nuv" >"$work/nuv.log" 2>&1 &
nuv_pid=$!
pids+=("$nuv_pid")
box=$(wait_for_window '^NUV$')
import -window root "$out_dir/nuv-start-up-failure.png"
if xdotool search --onlyvisible --name '^NUV - v' >/dev/null 2>&1; then
  echo "the main window opened although the feed failed" >&2
  exit 1
fi
xdotool windowfocus --sync "$box" key --clearmodifiers Return
expect_exit "after its start-up failure"
echo "NUV ended after showing its start-up failure"
