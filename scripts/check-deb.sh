#!/usr/bin/env bash
# Checks the Debian packages on a clean Debian 12: makes a minimal bookworm
# system with debootstrap and there
# - installs vintra-download alone with apt, which must bring in no Qt library,
#   checks its user units are installed and not enabled, and runs it as an
#   ordinary user without --dir in a directory without an installation: its
#   first line must name the user's data directory;
# - installs vintra-soft with apt (which must pull in every library it needs),
#   checks that no binary misses a library, and starts the installed program
#   through its launcher for a few seconds as the ordinary user (with DISPLAY,
#   on the caller's X server; offscreen without), which must make its
#   installation in ~/.local/share/vintra-soft, then the demo launcher, which
#   must start the simulator from its helper directory and stop it again with
#   the program; vintra-download without --dir then finds that installation.
# Needs root and network access to a Debian mirror; takes a few minutes.
#
# Usage: scripts/check-deb.sh vintra-download_*.deb vintra-soft_*.deb [CHROOT_DIR]
# (scripts/build-deb.sh leaves both in build-deb/debs/).
set -euo pipefail
debs=()
root=/tmp/vintra-deb-check
for arg in "$@"; do
  case $arg in
    *.deb) debs+=("$(realpath "$arg")") ;;
    *) root=$arg ;;
  esac
done
download_deb=
soft_deb=
for deb in "${debs[@]}"; do
  case $(dpkg-deb -f "$deb" Package) in
    vintra-download) download_deb=$deb ;;
    vintra-soft) soft_deb=$deb ;;
  esac
done
if [ -z "$download_deb" ] || [ -z "$soft_deb" ]; then
  echo "Usage: $0 vintra-download_*.deb vintra-soft_*.deb [CHROOT_DIR]" >&2
  exit 2
fi
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
fail() { echo "check-deb: $*" >&2; exit 1; }

if [ ! -d "$root/usr" ]; then
  command -v debootstrap >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
  debootstrap --variant=minbase bookworm "$root" "$mirror"
fi
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m" || true; done
}
trap cleanup EXIT
mount --bind /proc "$root/proc" && mounted+=("$root/proc")
# The demo's simulator opens a pseudo-terminal.
mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
if [ -d /tmp/.X11-unix ]; then
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && mounted+=("$root/tmp/.X11-unix")
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$download_deb" "$root/tmp/vintra-download.deb"
cp "$soft_deb" "$root/tmp/vintra-soft.deb"
as_tech() { chroot "$root" su tech -c "$1"; }

# A check system used before starts without our packages.
chroot "$root" bash -euc '
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vintra-soft vintra-download >/dev/null 2>&1 || true
  DEBIAN_FRONTEND=noninteractive apt-get autoremove --purge -y -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/vintra-download.deb >/dev/null
  id tech >/dev/null 2>&1 || useradd -m tech
  rm -rf /home/tech/.local/share/vintra-soft /home/tech/.local/share/vintra-soft-demo
'
qt=$( (chroot "$root" dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 'libqt6*' 2>/dev/null ||
  true) | awk '$1 == "ii" { print $2 }')
[ -z "$qt" ] || fail "vintra-download brought in Qt: $qt"
missing=$(chroot "$root" ldd /usr/bin/vintra-download | grep "not found" || true)
[ -z "$missing" ] || fail "vintra-download misses libraries: $missing"
for unit in vintra-download.service vintra-download.timer; do
  [ -f "$root/usr/lib/systemd/user/$unit" ] || fail "no user unit $unit"
done
[ -z "$(find "$root/etc/systemd" -name 'vintra-download*' 2>/dev/null)" ] ||
  fail "the user units were enabled by the installation"
as_tech "vintra-download --version" | grep -q 'GPL-3.0-or-later' ||
  fail "vintra-download --version does not state the licence"
status=0
first=$(as_tech "cd ~ && vintra-download" 2>/dev/null | head -n 1) || status=$?
[ "$first" = "Katalog danych: /home/tech/.local/share/vintra-soft" ] ||
  fail "vintra-download without --dir and without an installation began with: $first"
echo "check-deb: vintra-download installed alone, without Qt; it works in the user's data directory"

chroot "$root" bash -euc '
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/vintra-soft.deb >/dev/null
  missing=$(for b in /usr/bin/vintra-soft /usr/bin/vintra-download \
             /usr/libexec/vintra-soft/klt47-sim; do ldd $b; done | grep "not found" || true)
  if [ -n "$missing" ]; then echo "missing libraries: $missing"; exit 1; fi
'
platform=offscreen
[ -n "${DISPLAY:-}" ] && platform=xcb
status=0
as_tech "cd ~ && DISPLAY=${DISPLAY:-} QT_QPA_PLATFORM=$platform timeout 8 vintra-soft-launcher" ||
  status=$?
# 124: still running when the time was up, as it should be.
[ "$status" -eq 124 ] || fail "the installed program ended with status $status"
[ -f "$root/home/tech/.local/share/vintra-soft/bases/main.mdb" ] ||
  fail "the program made no installation in the user's data directory"

status=0
as_tech "cd ~ && DISPLAY=${DISPLAY:-} QT_QPA_PLATFORM=$platform DEMO_DAYS=30 \
  timeout 8 vintra-soft-demo" || status=$?
[ "$status" -eq 124 ] || fail "the demo ended with status $status"
demo=$root/home/tech/.local/share/vintra-soft-demo
if ! grep -q '^COM1=/dev/pts/' "$demo/ports.conf" 2>/dev/null || [ ! -f "$demo/bases/main.mdb" ]; then
  fail "the demo did not start the simulator and the program in $demo"
fi
# /proc is the host's: only a simulator whose root is the check's system counts.
for proc in /proc/[0-9]*; do
  if [ "$(cat "$proc/comm" 2>/dev/null)" = klt47-sim ] &&
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$(realpath "$root")" ]; then
    fail "the simulator outlived the demo"
  fi
done

# The program's installation (its wizard not finished) is what the download
# finds without --dir, from any directory.
status=0
output=$(as_tech "cd /tmp && vintra-download" 2>&1) || status=$?
[ "$(head -n 1 <<< "$output")" = "Katalog danych: /home/tech/.local/share/vintra-soft" ] &&
  grep -q 'nie jest zakończona' <<< "$output" && [ "$status" -eq 3 ] ||
  fail "vintra-download did not find the program's installation (status $status): $output"
echo "check-deb: installed with their dependencies and started on a clean Debian 12" \
  "(download alone, program, demo)"
