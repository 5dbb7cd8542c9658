#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file outside src/platform includes a header of libcurl, libmpv or libxml2, or
# one of the platform layer's private headers (src/platform/detail): each library stays inside
# the one wrapper that owns it.
set -euo pipefail
cd "$1"

found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]((curl|mpv|libxml)/|platform/detail/)' \
  --include='*.cpp' --include='*.h' src | grep -v '^src/platform/' || true)
if [[ -n "$found" ]]; then
  echo "Only src/platform may include these headers:" >&2
  echo "$found" >&2
  exit 1
fi
echo "no library header outside src/platform"
