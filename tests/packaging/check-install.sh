#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs:
# the programs, the desktop entry (valid, starting the launcher), the icon, and
# a launcher that starts the program in the user's data directory.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build_dir" --prefix "$prefix" > "$scratch/install.log"

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/vintra-soft bin/vintra-download bin/klt47-sim bin/vintra-soft-launcher; do
  [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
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
echo "install checks passed"
