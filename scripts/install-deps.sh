#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages NUV needs to build, run and test, by the release (Debian 12 or 13).
# Safe to run again.
set -euo pipefail

# The few packages whose names carry a version differ between the releases: libweston's, and clang's
# for the fuzzer. The format check needs clang-format 14, the one .clang-format is made for; Debian 13
# has none, and the check says so and passes there.
. /etc/os-release
case "${ID}:${VERSION_ID:-}" in
  debian:12) release=(libweston-10-dev clang-14 libclang-rt-14-dev clang-format-14) ;;
  debian:13) release=(libweston-14-dev clang-19 libclang-rt-19-dev) ;;
  *)
    echo "install-deps.sh knows Debian 12 and 13; this is ${PRETTY_NAME:-an unknown system}." >&2
    exit 1
    ;;
esac

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libcurl4-openssl-dev libxml2-dev libmpv-dev libcpp-httplib-dev
  # The tests' https server and the certificates they make for it.
  libssl-dev
  googletest libgtest-dev
  fonts-liberation2
  # Qt's own texts (standard buttons, the file dialog) in the user's language.
  qt6-translations-l10n
  # The end-to-end test: a display, a private session bus (dbus-daemon, dbus-send) and window tools.
  xvfb xauth xdotool imagemagick libxcb1-dev dbus dbus-daemon dbus-bin
  # xdpyinfo, to know when the virtual display answers.
  x11-utils
  # The same end to end under a headless Wayland compositor, with Qt's Wayland plugin; the test's
  # keyboard is a small compositor module built against libweston.
  weston qt6-wayland
  # Desktop media controls and the accessibility tree, as a desktop would drive them.
  playerctl at-spi2-core python3-pyatspi
  # The Debian package (cpack runs dpkg-shlibdeps, which needs file), Debian's checker of packages,
  # and man to read the manual page.
  dpkg-dev file lintian man-db
  # The validators of the installed desktop entry and AppStream metadata.
  desktop-file-utils appstream
  curl mpv
  # The progress text is tested under a comma locale, generated with localedef from these sources.
  locales
  # libweston, the fuzzer's clang and libFuzzer runtime, the format check's clang-format.
  "${release[@]}"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  # Another apt (an unattended upgrade on a new machine) may hold the lock for a while: wait for it.
  lock=(-o DPkg::Lock::Timeout=600)
  $sudo apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
