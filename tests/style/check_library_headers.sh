#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a wrapped library's own header is included where it does not belong: anywhere in the
# program outside src/platform, or, for libmpv, in a src/platform header that the rest may include
# (its types stay in src/platform/detail and the .cpp files).
set -euo pipefail
cd "$1"

mapfile -t outside < <(find src -name '*.cpp' -o -name '*.h' | grep -v '^src/platform/' | sort)
mapfile -t public < <(find src/platform -maxdepth 1 -name '*.h' | sort)
found=0
if ((${#outside[@]})) && grep -nE '^\s*#\s*include\s*[<"](mpv|curl|libxml)/' "${outside[@]}"; then
  found=1
fi
if ((${#public[@]})) && grep -nE '^\s*#\s*include\s*[<"](mpv/|platform/detail/)' "${public[@]}"; then
  found=1
fi
if ((found)); then
  echo "These includes belong inside src/platform (libmpv's inside src/platform/detail or a .cpp file)." >&2
  exit 1
fi
