#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build folder and checks what it holds and what it depends on.
set -euo pipefail
build_dir=$1 version=$2 desktop_id=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb="$work/nuv_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package named $(basename "$deb"):" >&2; ls "$work" >&2; exit 1; }
echo "built $(basename "$deb")"

failed=0
fail() { echo "$1" >&2; failed=1; }

contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/nuv ./usr/share/applications/"$desktop_id".desktop \
    ./usr/share/icons/hicolor/scalable/apps/"$desktop_id".svg ./usr/share/metainfo/"$desktop_id".metainfo.xml \
    ./usr/share/doc/nuv/copyright ./usr/share/doc/nuv/changelog.gz ./usr/share/man/man1/nuv.1.gz; do
  grep -q " $file\$" <<<"$contents" || fail "missing from the package: $file"
done

[ "$(dpkg-deb -f "$deb" Package)" = nuv ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version: $(dpkg-deb -f "$deb" Version)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

# dpkg-shlibdeps writes these from the libraries the binary links; a list typed by hand would miss one.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libcurl4 libxml2 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6; do
  grep -q "\b$library" <<<"$depends" || fail "Depends does not name $library"
done

# The options the program gives libcurl need 7.88; dpkg-shlibdeps sees only its functions, which are older.
grep -q "libcurl4 (>= 7.88)" <<<"$depends" || fail "Depends does not ask for libcurl4 7.88"

# libmpv is loaded by the player on first use, so the binary must not link it (that would load it
# at every start), and the package names it itself.
dpkg-deb -x "$deb" "$work/root"
if objdump -p "$work/root/usr/bin/nuv" | grep -q 'NEEDED.*libmpv'; then
  fail "the binary links libmpv"
fi
grep -q "\blibmpv2\b" <<<"$depends" || fail "Depends does not name libmpv2"

# A Wayland session runs NUV natively when Qt's Wayland plugin is there.
[ "$(dpkg-deb -f "$deb" Recommends)" = "qt6-wayland, qt6-translations-l10n" ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# Debian's own checker: no error and no warning (its notes on root privileges go to stderr).
if ! lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$work/lintian.log" 2>"$work/lintian.err"; then
  cat "$work/lintian.log" "$work/lintian.err" >&2
  fail "lintian found errors or warnings"
fi
[ ! -s "$work/lintian.log" ] || { cat "$work/lintian.log" >&2; fail "lintian reported tags"; }
exit $failed
