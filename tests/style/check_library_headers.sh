#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a wrapped library's own header is included where it does not belong. Each library has
# its room in src/platform (libcurl net/, libmpv player/, libxml2 xml/); its headers, and the room's
# private ones (the room's detail/), are for that room's sources and detail headers only, never for
# a header the rest may include nor for another room.
set -euo pipefail
cd "$1"

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'
status=0

# room:library-header-prefix
for pair in net:curl player:mpv xml:libxml desktop: gui:; do
  room=${pair%%:*}
  library=${pair#*:}
  private="platform/$room/detail/"
  [[ -n $library ]] && private="($library/|$private)"
  mapfile -t outside < <(find src -name '*.cpp' -o -name '*.h' | grep -v "^src/platform/$room/" | sort)
  mapfile -t public < <(find "src/platform/$room" -maxdepth 1 -name '*.h' | sort)
  if grep -nE "$include$private" /dev/null "${outside[@]}" "${public[@]}"; then
    echo "These includes belong in src/platform/$room's .cpp files or in src/platform/$room/detail." >&2
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "library headers stay inside their rooms in src/platform"
exit $status
