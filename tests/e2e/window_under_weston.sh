#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs NUV into a scratch prefix and runs it natively under a headless Wayland compositor
# (weston) against the sample feed server: the main window opens on the sample feed with its
# caption, a screenshot is taken, and Ctrl+Q's "Exit?" answered Yes closes it. Weston has no
# keyboard of its own here; the module named by the third argument gives it one that types what
# this script writes to a pipe. The compositor's protocol log shows which windows appear.
# Needs no desktop session, as root neither: the compositor gets a runtime folder of its own.
set -euo pipefail
build_dir=$1 sample_server=$2 keys_module=$3 out_dir=$4

mkdir -p "$out_dir"
source "$(dirname "$0")/installed_nuv.sh"

"$sample_server" --port 0 >"$work/server.out" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/server.out")

# Wayland wants its sockets in a folder only its user can enter; a server or root has none.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkfifo "$work/keys"
log="$work/weston.log"
# Pixman draws the windows for the screenshot, which --debug lets weston-screenshooter take.
NUV_WESTON_KEYS="$work/keys" weston --backend=headless-backend.so --use-pixman --socket=nuv-e2e --idle-time=0 --debug \
  --modules="$keys_module" --logger-scopes=log,proto --log="$log" >"$work/weston.out" 2>&1 &
weston_pid=$!
pids+=("$weston_pid")
for _ in $(seq 150); do
  [ -S "$XDG_RUNTIME_DIR/nuv-e2e" ] && grep -q "weston_keys: ready" "$log" 2>/dev/null && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if ! { [ -S "$XDG_RUNTIME_DIR/nuv-e2e" ] && grep -q "weston_keys: ready" "$log"; }; then
  echo "weston did not start with its keyboard:" >&2
  cat "$work/weston.out" >&2
  grep -v '\[proto\]' "$log" >&2 || true
  exit 1
fi
export WAYLAND_DISPLAY=nuv-e2e

# A sanitizer build names a preload that keeps closed libraries loaded for LeakSanitizer's report.
nuv_env=(QT_QPA_PLATFORM=wayland)
[ -z "${NUV_E2E_PRELOAD:-}" ] ||
  nuv_env+=(LD_PRELOAD="$NUV_E2E_PRELOAD" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$NUV_E2E_ASAN_OPTIONS")
env "${nuv_env[@]}" "$nuv" "$base/rss/1.xml" >"$work/nuv.log" 2>&1 &
nuv_pid=$!
pids+=("$nuv_pid")

# Waits up to $2 tenths of a second for a window titled exactly $1 to appear after line $3 of the
# log. The main window shows its caption only once the feed is listed.
wait_for_window() {
  for _ in $(seq "$2"); do
    tail -n +"$(($3 + 1))" "$log" | grep -qF "set_title(\"$1\")" && return 0
    kill -0 "$nuv_pid" 2>/dev/null || { echo "NUV exited early:" >&2; cat "$work/nuv.log" >&2; return 1; }
    sleep 0.1
  done
  echo "no window titled '$1' appeared" >&2
  cat "$work/nuv.log" >&2
  return 1
}
log_lines() { wc -l <"$log"; }
type_keys() { echo "$1" >"$work/keys"; }

wait_for_window "NUV - v$(env -u WAYLAND_DISPLAY "$nuv" --version | sed 's/^NUV //')" 600 0
sleep 0.5
(cd "$work" && timeout 30 weston-screenshooter >"$work/screenshooter.log" 2>&1) || { echo "weston-screenshooter failed" >&2; exit 1; }
mv "$work"/wayland-screenshot-*.png "$out_dir/nuv-under-weston.png"
echo "screenshot: $out_dir/nuv-under-weston.png"

# Ctrl+Q asks as the close button does; asked again if the keys came before the window had the
# keyboard.
before=$(log_lines)
asked=""
for _ in $(seq 3); do
  type_keys ctrl+q
  wait_for_window "Confirm" 100 "$before" 2>/dev/null && { asked=yes; break; }
done
[ -n "$asked" ] || { echo "the close question never appeared" >&2; cat "$work/nuv.log" >&2; exit 1; }
# Yes, typed again while NUV runs on, in case the question did not have the keyboard yet.
for _ in $(seq 3); do
  type_keys alt+y
  for _ in $(seq 100); do
    kill -0 "$nuv_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$nuv_pid" 2>/dev/null || break
done
if kill -0 "$nuv_pid" 2>/dev/null; then
  echo "NUV did not exit after Yes to Exit?" >&2
  cat "$work/nuv.log" >&2
  exit 1
fi
status=0
wait "$nuv_pid" || status=$?
[ "$status" -eq 0 ] || { echo "NUV exited with status $status after Yes to Exit?" >&2; cat "$work/nuv.log" >&2; exit 1; }
echo "NUV opened under weston and closed on Yes"
