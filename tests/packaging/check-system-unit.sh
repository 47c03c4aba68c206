#!/usr/bin/env bash
# The system service template as installed: systemd-analyze verify on an
# instance of it and of its timer (the program they start is the installed
# one, found below the staging directory), and the sandbox's exposure score
# of systemd-analyze security under 4 ("OK"). Without systemd-analyze the
# test is skipped (exit 77).
# Usage: check-system-unit.sh BUILD_DIR
set -euo pipefail
build_dir=$(realpath "$1")
command -v systemd-analyze > /dev/null || { echo "SKIP: systemd-analyze is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$scratch/root
DESTDIR=$root cmake --install "$build_dir" --component vintra-download --prefix /usr > /dev/null
units=$scratch/units
mkdir -p "$units"
template=$(find "$root" -name 'vintra-download-system@.service')
[ -n "$template" ] || fail "no vintra-download-system@.service installed"
timer=$(dirname "$template")/vintra-download-system@.timer
[ -f "$timer" ] || fail "no vintra-download-system@.timer beside the service"
grep -qx 'ExecStart=/usr/bin/vintra-download --quiet --dir /var/lib/vintra-soft/%i' "$template" ||
  fail "the service does not start /usr/bin/vintra-download in /var/lib/vintra-soft/%i"
sed "s|=/usr/bin/|=$root/usr/bin/|" "$template" > "$units/vintra-download-system@linia1.service"
cp "$timer" "$units/vintra-download-system@linia1.timer"

(cd "$units" && systemd-analyze verify --man=no ./vintra-download-system@linia1.service \
  ./vintra-download-system@linia1.timer) > "$scratch/verify.log" 2>&1 ||
  { cat "$scratch/verify.log"; fail "systemd-analyze verify"; }
[ ! -s "$scratch/verify.log" ] || { cat "$scratch/verify.log"; fail "systemd-analyze verify warns"; }
echo "systemd-analyze verify: ok"

systemd-analyze security --offline=yes "$units/vintra-download-system@linia1.service" \
  > "$scratch/security.log" 2>&1 || true
score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
[ -n "$score" ] || { cat "$scratch/security.log"; fail "no exposure score"; }
awk -v s="$score" 'BEGIN { exit !(s < 4) }' || fail "exposure $score, not below 4"
echo "systemd-analyze security: exposure $score"
