#!/usr/bin/env bash
# Installs the Debian 12 packages NUV needs to build, run and test. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libcurl4-openssl-dev libxml2-dev libmpv-dev libcpp-httplib-dev
  googletest libgtest-dev
  fonts-liberation2
  xvfb xauth xdotool imagemagick dbus libxcb1-dev
  curl mpv
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
