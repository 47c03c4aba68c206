#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
# Safe to run repeatedly; skips apt when everything is already present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config clang
  qt6-base-dev qt6-svg-dev libqt6opengl6-dev libxkbcommon-dev qt6-translations-l10n
  libqcustomplot-dev libmodbus-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  socat ser2net xvfb xauth xdotool sqlite3 poppler-utils fonts-dejavu-core
  dpkg-dev desktop-file-utils lintian appstream file devscripts
  debhelper fakeroot python3-markdown systemd
  dbus at-spi2-core python3-pyatspi imagemagick
  postgresql libpq-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
