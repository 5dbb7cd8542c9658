#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds NUV in build-run/ (apart from the tests' build/), starts the sample feed server on
# 127.0.0.1 and runs NUV against it.
# The server stops when NUV exits.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-run -DNUV_BUILD_TESTS=OFF >/dev/null
cmake --build build-run -j"$(nproc)"

server_out=$(mktemp)
build-run/tools/nuv-sample-server --port "${NUV_SAMPLE_PORT:-0}" >"$server_out" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -f "$server_out"' EXIT
for _ in $(seq 100); do
  [ -s "$server_out" ] && break
  kill -0 $server 2>/dev/null || { echo "The sample feed server did not start." >&2; exit 1; }
  sleep 0.1
done
base=$(head -n 1 "$server_out")
echo "Sample feed server at $base"

NUV_FEED_URL="$base/rss/1.xml" build-run/src/ui/nuv
