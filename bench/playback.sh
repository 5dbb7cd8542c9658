#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Select-to-open time against mpv's own player (bench/README.md, "Playback").
# Usage: bench/playback.sh [runs]   (BUILD_DIR picks the build directory; build-rel by default)
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v mpv >/dev/null || missing+=(mpv)
command -v lame >/dev/null || missing+=(lame)
if ((${#missing[@]})); then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y "${missing[@]}" ||
        { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y "${missing[@]}"; }
fi

build=${BUILD_DIR:-build-rel}
[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target playback_bench
QT_QPA_PLATFORM=offscreen "$build/bench/playback_bench" "${1:-31}" 2> >(grep -v '^ALSA lib' >&2)
