#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a tracked C++ file differs from what clang-format makes of it under the root .clang-format.
# Each clang-format major version lays code out a little differently, so the check runs with the one
# .clang-format is made for; where it is absent (Debian 13 has none), it says so and passes.
set -euo pipefail
cd "$1"

major=14
format=""
for candidate in clang-format-$major clang-format; do
  if command -v "$candidate" >/dev/null &&
    [[ "$("$candidate" --version)" =~ version\ $major\. ]]; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "clang-format $major, the version .clang-format is made for, is not installed: format not checked"
  exit 0
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests tools bench -name '*.cpp' -o -name '*.h')
fi
unformatted=()
for file in "${files[@]}"; do
  "$format" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if ((${#unformatted[@]})); then
  echo "These files do not match .clang-format (fix with: $format -i <file>):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "${#files[@]} files match .clang-format"
