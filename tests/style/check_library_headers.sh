#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a wrapped library's own header is included where it does not belong: libcurl's,
# libmpv's and libxml2's headers, and the platform layer's private ones (src/platform/detail), are
# for src/platform's sources and its detail headers only, never for a header the rest may include.
set -euo pipefail
cd "$1"

private='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]((curl|mpv|libxml)/|platform/detail/)'
mapfile -t outside < <(find src -name '*.cpp' -o -name '*.h' | grep -v '^src/platform/' | sort)
mapfile -t public < <(find src/platform -maxdepth 1 -name '*.h' | sort)
if grep -nE "$private" /dev/null "${outside[@]}" "${public[@]}"; then
  echo "These includes belong in src/platform's .cpp files or in src/platform/detail." >&2
  exit 1
fi
echo "library headers stay inside src/platform"
