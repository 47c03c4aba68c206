#!/usr/bin/env bash
# Checks the Debian package on a clean Debian 12: makes a minimal bookworm
# system with debootstrap, installs the .deb there with apt (which must pull
# in every library it needs), checks that no binary misses a library, and
# starts the installed program through its launcher for a few seconds as an
# ordinary user (with DISPLAY, on the caller's X server; offscreen without),
# then the demo launcher, which must start the simulator from its helper
# directory and stop it again with the program.
# Needs root and network access to a Debian mirror; takes a few minutes.
#
# Usage: scripts/check-deb.sh PACKAGE.deb [CHROOT_DIR]
set -euo pipefail
deb=$(realpath "$1")
root=${2:-/tmp/vintra-deb-check}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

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
cp "$deb" "$root/tmp/package.deb"

chroot "$root" bash -euc '
  apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/package.deb >/dev/null
  missing=$(for b in /usr/bin/vintra-soft /usr/bin/vintra-download \
             /usr/libexec/vintra-soft/klt47-sim; do ldd $b; done | grep "not found" || true)
  if [ -n "$missing" ]; then echo "missing libraries: $missing"; exit 1; fi
  id tech >/dev/null 2>&1 || useradd -m tech
  rm -rf /home/tech/.local/share/vintra-soft
'
platform=offscreen
[ -n "${DISPLAY:-}" ] && platform=xcb
status=0
chroot "$root" su tech -c "cd ~ && DISPLAY=${DISPLAY:-} QT_QPA_PLATFORM=$platform \
  timeout 8 vintra-soft-launcher" || status=$?
# 124: still running when the time was up, as it should be.
if [ "$status" -ne 124 ]; then
  echo "check-deb: the installed program ended with status $status" >&2
  exit 1
fi
if [ ! -f "$root/home/tech/.local/share/vintra-soft/bases/main.mdb" ]; then
  echo "check-deb: the program made no installation in the user's data directory" >&2
  exit 1
fi

status=0
chroot "$root" su tech -c "cd ~ && DISPLAY=${DISPLAY:-} QT_QPA_PLATFORM=$platform DEMO_DAYS=30 \
  timeout 8 vintra-soft-demo" || status=$?
if [ "$status" -ne 124 ]; then
  echo "check-deb: the demo ended with status $status" >&2
  exit 1
fi
demo=$root/home/tech/.local/share/vintra-soft-demo
if ! grep -q '^COM1=/dev/pts/' "$demo/ports.conf" 2>/dev/null || [ ! -f "$demo/bases/main.mdb" ]; then
  echo "check-deb: the demo did not start the simulator and the program in $demo" >&2
  exit 1
fi
# /proc is the host's: only a simulator whose root is the check's system counts.
left=0
for proc in /proc/[0-9]*; do
  [ "$(cat "$proc/comm" 2>/dev/null)" = klt47-sim ] &&
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$(realpath "$root")" ] && left=1
done
if [ "$left" -eq 1 ]; then
  echo "check-deb: the simulator outlived the demo" >&2
  exit 1
fi
echo "check-deb: installed with its dependencies and started on a clean Debian 12 (program and demo)"
