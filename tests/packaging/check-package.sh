#!/usr/bin/env bash
# Builds the Debian packages from a build directory and checks them the way a
# distribution would:
# - what goes where: vintra-download (the program, its manual pages, the
#   systemd user units, installed disabled, the system service template, the
#   defaults in /etc/vintra-soft as conffiles, the udev rule; no Qt at all) and vintra-soft (the
#   desktop program, the demo, the guides), which depends on the same version
#   of vintra-download; no file in both; the debug symbols of each in its own
#   -dbgsym package; copyright and metainfo saying GPL-3+;
# - hardening-check on every program in them, when the build directory was
#   configured with -DVS_HARDENING=ON (Debian's hardening flags);
# - lintian: no error or warning, and every remaining informational, pedantic
#   or experimental note explained, tag and word, in packaging/lintian-notes.md;
# - appstreamcli validate on the metainfo, desktop-file-validate on the entry;
# - with --debs, the autopkgtest's script on the unpacked programs.
# A missing checker is skipped with a message; without cpack and dpkg-deb
# nothing can be checked (exit 77, a skipped test).
# Usage: check-package.sh SOURCE_DIR BUILD_DIR [OUT_DIR]
#        check-package.sh --debs SOURCE_DIR DEBS_DIR
# With OUT_DIR the packages are kept there. With --debs the packages that
# dpkg-buildpackage made from debian/ (scripts/build-deb.sh) are checked
# instead; they are always built hardened.
set -euo pipefail
from_source_package=false
if [ "${1:-}" = --debs ]; then
  from_source_package=true
  shift
fi
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
notes=$source_dir/packaging/lintian-notes.md
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=${3:-$scratch/out}
mkdir -p "$out"
out=$(realpath "$out")

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $* is not installed (scripts/install-deps.sh installs it)"; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v $tool > /dev/null; then
    skip $tool
    exit 77
  fi
done

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
if $from_source_package; then
  out=$build_dir
  dbg=deb
  hardened=ON
else
  rm -f "$out"/*.deb "$out"/*.ddeb
  (cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out") \
    > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
  dbg=ddeb
  hardened=$(sed -n 's/^VS_HARDENING:BOOL=//p' "$build_dir/CMakeCache.txt")
fi
only() {
  local found=("$out"/$1)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "cpack made no single $1: ${found[*]}"
  echo "${found[0]}"
}
soft=$(only "vintra-soft_${version}_*.deb")
download=$(only "vintra-download_${version}_*.deb")
soft_dbg=$(only "vintra-soft-dbgsym_${version}_*.$dbg")
download_dbg=$(only "vintra-download-dbgsym_${version}_*.$dbg")
debs=("$soft" "$download")
echo "packages: $(cd "$out" && ls ./*.deb ./*.ddeb 2>/dev/null | tr '\n' ' ')"
for deb in "${debs[@]}" "$soft_dbg" "$download_dbg"; do
  dpkg-deb -x "$deb" "$scratch/$(basename "$deb")"
done
soft_root=$scratch/$(basename "$soft")
download_root=$scratch/$(basename "$download")
field() { dpkg-deb -f "$1" "$2" | tr ',' '\n' | sed 's/^ *//'; }

# The unattended download: its own files, no Qt, units that nothing enables.
for f in usr/bin/vintra-download usr/share/man/man1/vintra-download.1.gz \
  usr/share/man/pl/man1/vintra-download.1.gz usr/share/doc/vintra-download/copyright \
  usr/lib/systemd/user/vintra-download.service usr/lib/systemd/user/vintra-download.timer \
  usr/lib/systemd/user/vintra-download@.service usr/lib/systemd/user/vintra-download@.timer; do
  [ -s "$download_root/$f" ] || fail "vintra-download has no $f"
done
field "$download" Depends | grep -i -E 'qt6|qcustomplot' &&
  fail "vintra-download depends on Qt or the chart library"
dpkg-deb -e "$download" "$scratch/download-control"
# debhelper's scripts may tell systemd about the units, keep a timer the user
# had enabled enabled on upgrade and disable it on purge, but never enable or
# start one by themselves.
if $from_source_package; then
  postinst=$scratch/download-control/postinst
  grep -E -s 'deb-systemd-invoke|systemctl .*(start|enable)' "$postinst" &&
    fail "vintra-download's postinst starts a unit"
  [ "$(grep -c -- '--user enable' "$postinst")" -eq "$(grep -c -- '--user was-enabled' "$postinst")" ] ||
    fail "vintra-download's postinst enables a unit the user had not enabled"
  grep -q 'systemd-sysusers.*vintra-download.conf' "$postinst" ||
    fail "vintra-download's postinst does not make the service account"
else
  [ ! -e "$scratch/download-control/postinst" ] || fail "vintra-download has a postinst"
fi
# The machine's defaults: conffiles holding comments only; the system
# template and its timer, the service account, the serial adapters' rule.
for f in etc/vintra-soft/ports.conf etc/vintra-soft/central.conf \
  lib/systemd/system/vintra-download-system@.service lib/systemd/system/vintra-download-system@.timer \
  usr/lib/sysusers.d/vintra-download.conf lib/udev/rules.d/60-vintra-soft-serial.rules; do
  [ -s "$download_root/$f" ] || fail "vintra-download has no $f"
done
for conf in ports.conf central.conf; do
  grep -qx "/etc/vintra-soft/$conf" "$scratch/download-control/conffiles" ||
    fail "/etc/vintra-soft/$conf is no conffile"
  grep -v -E '^[[:space:]]*(#|$)' "$download_root/etc/vintra-soft/$conf" &&
    fail "/etc/vintra-soft/$conf holds a setting"
done
[ "$(find "$download_root/etc" -type f | wc -l)" -eq 2 ] || fail "vintra-download has other files in /etc"
grep -q 'ATTR{latency_timer}="1"' "$download_root/lib/udev/rules.d/60-vintra-soft-serial.rules" ||
  fail "the udev rule does not set the latency timer"
grep -qx 'ExecStart=/usr/bin/vintra-download --quiet' \
  "$download_root/usr/lib/systemd/user/vintra-download.service" ||
  fail "the service does not start /usr/bin/vintra-download"
grep -qx 'WantedBy=timers.target' "$download_root/usr/lib/systemd/user/vintra-download.timer" ||
  fail "the timer cannot be enabled"
grep -qx 'ExecStart=/usr/bin/vintra-download --quiet --dir %h/.local/share/vintra-soft/linie/%I' \
  "$download_root/usr/lib/systemd/user/vintra-download@.service" ||
  fail "the line template does not start /usr/bin/vintra-download in the line's directory"

# The desktop program: the guides, and the download of the same version.
for f in usr/bin/vintra-soft usr/bin/vintra-soft-demo usr/libexec/vintra-soft/klt47-sim \
  usr/share/doc/vintra-soft/instrukcja.md usr/share/doc/vintra-soft/central.md \
  usr/share/doc/vintra-soft/copyright usr/share/doc/vintra-soft/instrukcja.html \
  usr/share/doc/vintra-soft/central.html; do
  [ -s "$soft_root/$f" ] || fail "vintra-soft has no $f"
done
# Every link inside an HTML guide leads to a heading of it.
for html in "$soft_root"/usr/share/doc/vintra-soft/*.html; do
  for anchor in $(grep -o 'href="#[^"]*"' "$html" | sed 's/href="#\(.*\)"/\1/' | sort -u); do
    grep -q "id=\"$anchor\"" "$html" || fail "$(basename "$html") links to a missing #$anchor"
  done
done
if [ -f "$source_dir/packaging/central-setup.sql" ]; then
  [ -s "$soft_root/usr/share/vintra-soft/central-setup.sql" ] ||
    fail "vintra-soft has no usr/share/vintra-soft/central-setup.sql"
fi
field "$soft" Depends | grep -qx "vintra-download (= $version)" ||
  fail "vintra-soft does not depend on vintra-download (= $version): $(field "$soft" Depends)"
field "$soft" Depends | grep -q 'libqt6network6' &&
  fail "vintra-soft depends on Qt Network, which no program uses"
for deb in "${debs[@]}"; do
  field "$deb" Suggests | grep -qx sqlite3 || fail "$(basename "$deb") does not suggest sqlite3"
done
both=$(comm -12 <(cd "$soft_root" && find . ! -type d | sort) \
  <(cd "$download_root" && find . ! -type d | sort))
[ -z "$both" ] || fail "files in both packages: $both"

# Licence: GPL-3+ in each copyright file and in the metainfo.
for root in "$soft_root" "$download_root"; do
  copyright=$(find "$root/usr/share/doc" -name copyright)
  grep -q '^License: GPL-3+$' "$copyright" && ! grep -qi proprietary "$copyright" ||
    fail "$copyright does not say GPL-3+"
done
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
  "$soft_root"/usr/share/metainfo/*.metainfo.xml || fail "the metainfo does not say GPL-3.0-or-later"

# Every program is stripped, and its debug symbols are in its -dbgsym package
# under its build id, listed in that package's md5sums by their place in it.
elves=()
for root in "$soft_root" "$download_root"; do
  while IFS= read -r f; do
    file -b "$f" | grep -q '^ELF' && elves+=("$f")
  done < <(find "$root" -type f -perm -u+x)
done
[ ${#elves[@]} -eq 3 ] || fail "expected three programs, found: ${elves[*]}"
for elf in "${elves[@]}"; do
  name=${elf#"$scratch"/}
  readelf -S "$elf" | grep -q '\.debug_info' && fail "$name is not stripped"
  id=$(readelf -n "$elf" | sed -n 's/.*Build ID: \([0-9a-f]*\)/\1/p')
  [ -n "$id" ] || fail "$name has no build id"
  debug=usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -s "$scratch/$(basename "$soft_dbg")/$debug" ] ||
    [ -s "$scratch/$(basename "$download_dbg")/$debug" ] || fail "no debug symbols for $name"
done
for ddeb in "$soft_dbg" "$download_dbg"; do
  dpkg-deb -e "$ddeb" "$scratch/dbg-control"
  (cd "$scratch/$(basename "$ddeb")" && md5sum --quiet -c "$scratch/dbg-control/md5sums") ||
    fail "$(basename "$ddeb"): its md5sums do not match its files"
  rm -rf "$scratch/dbg-control"
done
echo "contents and dependencies: ok"

# The autopkgtest's script on the packaged programs, unpacked (not installed).
if $from_source_package; then
  mkdir -p "$scratch/autopkgtest"
  AUTOPKGTEST_TMP=$scratch/autopkgtest PATH="$download_root/usr/bin:$PATH" \
    VINTRA_SIM="$soft_root/usr/libexec/vintra-soft/klt47-sim" \
    sh "$source_dir/debian/tests/download-from-simulator" > "$scratch/autopkgtest.log" 2>&1 ||
    { cat "$scratch/autopkgtest.log"; fail "the autopkgtest download-from-simulator"; }
  tail -n 3 "$scratch/autopkgtest.log"
fi

checked=0
if [ "$hardened" != ON ]; then
  echo "SKIP: hardening-check, the build directory was configured without -DVS_HARDENING=ON"
elif command -v hardening-check > /dev/null; then
  # Control-flow protection cannot be had on Debian 12: its C library's start
  # files carry no IBT/SHSTK mark, so no program linked there gets one.
  hardening-check --nocfprotection "${elves[@]}" || fail "hardening-check"
  checked=$((checked + 1))
else
  skip hardening-check
fi

if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$soft_root/usr/share/applications/vintra-soft.desktop" ||
    fail "desktop-file-validate"
  echo "desktop-file-validate: ok"
  checked=$((checked + 1))
else
  skip desktop-file-validate
fi

if command -v appstreamcli > /dev/null; then
  metainfo=("$soft_root"/usr/share/metainfo/*.metainfo.xml)
  appstreamcli validate --no-net --pedantic "${metainfo[@]}" || fail "appstreamcli validate"
  # The screenshot it names is the one the package ships.
  shot=$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "${metainfo[0]}")
  [ -n "$shot" ] && [ -f "$soft_root/usr/share/doc/vintra-soft/images/$shot" ] ||
    fail "the metainfo's screenshot '$shot' is not in the package"
  checked=$((checked + 1))
else
  skip appstreamcli
fi

if command -v lintian > /dev/null; then
  status=0
  targets=("${debs[@]}" "$soft_dbg" "$download_dbg")
  if $from_source_package; then
    # The upload's .changes names the source package (.dsc) and every .deb.
    targets=("$(only "vintra-soft_${version}_*.changes")")
    grep -q "vintra-soft_${version}.dsc" "${targets[0]}" || fail "the .changes holds no .dsc"
  fi
  lintian --display-info --display-experimental --pedantic --fail-on error,warning \
    "${targets[@]}" > "$scratch/lintian.log" 2>&1 || status=$?
  cat "$scratch/lintian.log"
  [ $status -eq 0 ] || fail "lintian reports errors or warnings (status $status)"
  grep -q '^[EW]: ' "$scratch/lintian.log" && fail "lintian reports errors or warnings"
  if [ "$hardened" = ON ]; then
    grep -q '^[IPX]: [^ ]*: hardening-' "$scratch/lintian.log" &&
      fail "lintian finds the hardened build not hardened"
  else
    # Expected of a development build; the hardened one must have none.
    grep -v '^[IPX]: [^ ]*: hardening-' "$scratch/lintian.log" > "$scratch/lintian-notes.log" || true
    mv "$scratch/lintian-notes.log" "$scratch/lintian.log"
  fi
  bash "$here/check-lintian-notes.sh" "$notes" "$scratch/lintian.log" ||
    fail "lintian notes not explained in packaging/lintian-notes.md"
  echo "lintian: no errors or warnings, every note explained"
  checked=$((checked + 1))
else
  skip lintian
fi
echo "package checks passed ($checked of 4 checkers ran)"
