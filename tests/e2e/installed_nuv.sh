# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end scripts: a scratch folder ($work) that goes at the end together with
# every process listed in $pids, and NUV installed from $build_dir into a prefix there ($nuv).

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
nuv="$work/prefix/bin/nuv"
[ -x "$nuv" ] || { echo "not installed: $nuv"; exit 1; }
