#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs:
# the programs, the desktop entry (valid, starting the launcher), the icons,
# the manual pages and guides, the systemd user units, a launcher that starts the program in the user's
# data directory, and a demo launcher that starts the installed simulator.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build_dir" --prefix "$prefix" > "$scratch/install.log"

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/vintra-soft bin/vintra-download bin/vintra-soft-launcher bin/vintra-soft-demo \
  libexec/vintra-soft/klt47-sim; do
  [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
[ ! -e "$prefix/bin/klt47-sim" ] || fail "the simulator is on the search path"
for f in share/man/man1/vintra-soft.1.gz share/man/man1/vintra-download.1.gz \
  share/man/man1/klt47-sim.1.gz share/man/man1/vintra-soft-launcher.1.gz \
  share/man/man1/vintra-soft-demo.1.gz share/man/pl/man1/vintra-soft.1.gz \
  share/man/pl/man1/vintra-download.1.gz share/man/pl/man1/klt47-sim.1.gz \
  share/man/pl/man1/vintra-soft-demo.1.gz share/doc/vintra-soft/instrukcja.md \
  share/doc/vintra-soft/central.md share/doc/vintra-soft/copyright \
  share/doc/vintra-soft/changelog.gz share/doc/vintra-download/copyright \
  share/doc/vintra-download/changelog.gz lib/systemd/user/vintra-download.service \
  lib/systemd/user/vintra-download.timer lib/systemd/user/vintra-download@.service \
  lib/systemd/user/vintra-download@.timer share/metainfo/pl.vintrasoft.vintrasoft.metainfo.xml; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/vintra-soft.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a ${size}x${size} PNG"
done
# Every picture the guide shows is installed beside it.
for image in $(grep -o 'images/[^)]*\.png' "$prefix/share/doc/vintra-soft/instrukcja.md"); do
  [ -f "$prefix/share/doc/vintra-soft/$image" ] || fail "the guide shows $image, not installed"
done
"$prefix/libexec/vintra-soft/klt47-sim" --help | grep -q '^Użycie: klt47-sim' ||
  fail "klt47-sim --help"
entry=$prefix/share/applications/vintra-soft.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/vintra-soft.svg
[ -f "$entry" ] || fail "no desktop entry"
[ -f "$icon" ] || fail "no icon"
grep -qx 'Exec=vintra-soft-launcher' "$entry" || fail "the entry does not start the launcher"
grep -qx 'Icon=vintra-soft' "$entry" || fail "the entry does not name the icon"
grep -q '<svg' "$icon" || fail "the icon is not SVG"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
fi
"$prefix/bin/vintra-download" --help | grep -q 'Użycie: vintra-download' ||
  fail "vintra-download --help"
# One line per directory: the template downloads ~/.local/share/vintra-soft/linie/LINE,
# its timer spreads the lines.
grep -qx "ExecStart=$prefix/bin/vintra-download --quiet --dir %h/.local/share/vintra-soft/linie/%I" \
  "$prefix/lib/systemd/user/vintra-download@.service" ||
  fail "the line template does not download the line's directory"
grep -q '^RandomizedDelaySec=' "$prefix/lib/systemd/user/vintra-download@.timer" ||
  fail "the line timer does not spread the lines"
if command -v systemd-analyze > /dev/null; then
  units=$scratch/units
  mkdir -p "$units"
  cp "$prefix/lib/systemd/user/vintra-download@.service" "$units/vintra-download@linia2.service"
  cp "$prefix/lib/systemd/user/vintra-download@.timer" "$units/vintra-download@linia2.timer"
  verdict=$(systemd-analyze verify --man=no "$units/vintra-download@linia2.timer" \
    "$units/vintra-download@linia2.service" 2>&1) || fail "systemd-analyze: $verdict"
  [ -z "$verdict" ] || fail "systemd-analyze: $verdict"
fi
grep -qx "ExecStart=$prefix/bin/vintra-download --quiet" \
  "$prefix/lib/systemd/user/vintra-download.service" ||
  fail "the user service does not start the installed vintra-download"

# The launcher: a stand-in program records where and how it was started.
mkdir -p "$scratch/fake"
cat > "$scratch/fake/vintra-soft" <<'FAKE'
#!/bin/sh
pwd > "$RESULT"
echo "$@" >> "$RESULT"
FAKE
chmod +x "$scratch/fake/vintra-soft"
for case in xdg home; do
  if [ $case = xdg ]; then
    expected=$scratch/xdg/vintra-soft
    env_args=(XDG_DATA_HOME="$scratch/xdg" HOME="$scratch/nohome")
  else
    expected=$scratch/home/.local/share/vintra-soft
    env_args=(-u XDG_DATA_HOME HOME="$scratch/home")
  fi
  env "${env_args[@]}" PATH="$scratch/fake:$PATH" RESULT="$scratch/result" \
    "$prefix/bin/vintra-soft-launcher" --some-arg
  [ "$(sed -n 1p "$scratch/result")" = "$expected" ] ||
    fail "launcher ($case) started the program in $(sed -n 1p "$scratch/result"), not $expected"
  [ "$(sed -n 2p "$scratch/result")" = "--some-arg" ] || fail "launcher ($case) lost the arguments"
done
# The demo launcher: the installed simulator serves a stand-in program, which
# records where it runs and what ports.conf says.
cat > "$scratch/fake/demo-program" <<'FAKE'
#!/bin/sh
pwd > "$RESULT"
cat ports.conf >> "$RESULT"
FAKE
chmod +x "$scratch/fake/demo-program"
rm -f "$scratch/result"
env -u DEMO_DIR XDG_DATA_HOME="$scratch/xdg" VINTRA_PROGRAM="$scratch/fake/demo-program" \
  RESULT="$scratch/result" DEMO_DAYS=2 "$prefix/bin/vintra-soft-demo" > "$scratch/demo.log" 2>&1 ||
  fail "vintra-soft-demo: $(cat "$scratch/demo.log")"
[ "$(sed -n 1p "$scratch/result")" = "$scratch/xdg/vintra-soft-demo" ] ||
  fail "the demo ran in $(sed -n 1p "$scratch/result")"
grep -q '^COM1=/dev/pts/' "$scratch/result" || fail "the demo's ports.conf: $(cat "$scratch/result")"
for address in 1 4 8; do
  grep -q "^  rejestrator $address: kanały $address, rekordy " "$scratch/demo.log" ||
    fail "the demo does not list recorder $address: $(cat "$scratch/demo.log")"
done
echo "install checks passed"
