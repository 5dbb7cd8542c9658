#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the tests on Debian 13 (trixie) from a Debian 12 machine, or any Debian: makes a trixie root
# with debootstrap in build-debian13/ (kept for the next run), copies the tracked files of the
# working tree into it and runs, as root inside it, scripts/install-deps.sh and then the normal
# build and its tests, the format check and the package's among them. The sanitizer build and the
# fuzzer run only with --all, which runs the whole of scripts/test.sh there.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=normal
case "${1:-}" in
  "") ;;
  --all) stages=all ;;
  *)
    echo "usage: $0 [--all]" >&2
    exit 2
    ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi

root="$PWD/build-debian13/root"
# debootstrap's last step is to configure every package; the mark is written only once it ends.
complete="$PWD/build-debian13/complete"
mirror=http://deb.debian.org/debian
lock=(-o DPkg::Lock::Timeout=600)

if ! command -v debootstrap >/dev/null; then
  apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq --no-install-recommends \
    debootstrap debian-archive-keyring >/dev/null
fi

mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A run that was killed may have left its mounts behind: a new root must not be made over them.
while read -r _ target _; do
  case "$target" in "$root"/*) umount -l "$target" 2>/dev/null || true ;; esac
done < <(sort -r -k2 /proc/mounts)
if grep -q " $root/" /proc/mounts; then
  echo "Something is still mounted under $root; unmount it first." >&2
  exit 1
fi

if [ ! -f "$complete" ]; then
  rm -rf --one-file-system "$root"
  mkdir -p "$root"
  echo "Making a Debian 13 root in $root"
  debootstrap --variant=minbase trixie "$root" "$mirror" >"$PWD/build-debian13/debootstrap.log" 2>&1 ||
    { tail -n 20 "$PWD/build-debian13/debootstrap.log" >&2; exit 1; }
  touch "$complete"
fi

bind() {
  mount --bind "/$1" "$root/$1"
  mounts+=("$root/$1")
}
mount -t proc proc "$root/proc"
mounts+=("$root/proc")
bind sys
bind dev
bind dev/pts
bind dev/shm
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The tracked files as they are now (edits not yet committed too), without any build folder; a
# tree unpacked from an archive has no git, and is copied whole but for its build folders.
rm -rf --one-file-system "$root/nuv"
mkdir "$root/nuv"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$root/nuv"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$root/nuv"
fi

if [ "$stages" = all ]; then
  command=(scripts/test.sh)
else
  command=(sh -c 'scripts/install-deps.sh && cmake -S . -B build >/dev/null &&
    cmake --build build -j"$(nproc)" && ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"')
fi
[ "$stages" = all ] && echo "Debian 13: scripts/test.sh" || echo "Debian 13: the normal build and its tests"
# A clean environment, as on a new machine: no display and no session bus.
chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM="${TERM:-dumb}" sh -c 'cd /nuv && exec "$@"' sh "${command[@]}"
echo "Debian 13: passed in ${SECONDS}s."
