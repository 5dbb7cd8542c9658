#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs NUV into a scratch prefix and checks the files a desktop and a software centre read:
# the desktop entry and the AppStream metadata pass their validators, and the metadata names the
# version the installed program shows; the manual page reads without a formatter's warning.
set -euo pipefail
build_dir=$1 desktop_id=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

failed=0
fail() { echo "$1" >&2; failed=1; }

desktop="$prefix/share/applications/$desktop_id.desktop"
metainfo="$prefix/share/metainfo/$desktop_id.metainfo.xml"
manual="$prefix/share/man/man1/nuv.1.gz"
for file in "$prefix/bin/nuv" "$desktop" "$metainfo" "$prefix/share/doc/nuv/copyright" \
    "$prefix/share/doc/nuv/changelog.gz" "$manual" "$prefix/share/icons/hicolor/scalable/apps/$desktop_id.svg"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

# desktop-file-validate prints hints too; only errors fail it.
desktop-file-validate "$desktop" || fail "desktop-file-validate found errors"
for line in 'Exec=nuv %u' 'StartupNotify=true' \
    'MimeType=x-scheme-handler/feed;x-scheme-handler/podcast;x-scheme-handler/itpc;x-scheme-handler/pcast;'; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks: $line"
done

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate found errors"
grep -qF "<launchable type=\"desktop-id\">$desktop_id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $desktop_id.desktop"
shown=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/nuv" --version)
grep -qF "<release version=\"${shown#NUV }\"" "$metainfo" ||
  fail "the metadata's release is not the version the program shows ($shown)"

if [ -f "$manual" ]; then
  page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>"$work/man.err") || fail "man could not show the manual page"
  [ ! -s "$work/man.err" ] || fail "the manual page has formatting warnings: $(cat "$work/man.err")"
  for part in 'nuv [options] [URL]' '--help' '--version' 'NUV_FEED_URL' "NUV ${shown#NUV }"; do
    grep -qF -- "$part" <<<"$page" || fail "the manual page does not mention: $part"
  done
fi
exit $failed
