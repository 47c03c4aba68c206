#!/usr/bin/env bash
# Builds the Debian package from a build directory and checks it the way a
# distribution would: lintian (no error or warning; every remaining
# informational or pedantic note must be explained in packaging/lintian-notes.md),
# appstreamcli validate on its AppStream metainfo and desktop-file-validate on
# its desktop entry. A missing checker is skipped with a message; without
# cpack and dpkg-deb nothing can be checked (exit 77, a skipped test).
# Usage: check-package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
notes=$source_dir/packaging/lintian-notes.md
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $* is not installed (scripts/install-deps.sh installs it)"; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v $tool > /dev/null; then
    skip $tool
    exit 77
  fi
done

(cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out") \
  > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -q 'libqt6network6' &&
  fail "the package depends on Qt Network, which no program uses"

checked=0
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$scratch/root/usr/share/applications/vintra-soft.desktop" ||
    fail "desktop-file-validate"
  echo "desktop-file-validate: ok"
  checked=$((checked + 1))
else
  skip desktop-file-validate
fi

if command -v appstreamcli > /dev/null; then
  metainfo=("$scratch"/root/usr/share/metainfo/*.metainfo.xml)
  appstreamcli validate --no-net --pedantic "${metainfo[@]}" || fail "appstreamcli validate"
  # The screenshot it names is the one the package ships.
  shot=$(sed -n 's|.*<image>.*/\([^/<]*\)</image>.*|\1|p' "${metainfo[0]}")
  [ -n "$shot" ] && [ -f "$scratch/root/usr/share/doc/vintra-soft/images/$shot" ] ||
    fail "the metainfo's screenshot '$shot' is not in the package"
  checked=$((checked + 1))
else
  skip appstreamcli
fi

if command -v lintian > /dev/null; then
  status=0
  lintian --display-info --display-experimental --pedantic --fail-on error,warning \
    "$deb" > "$scratch/lintian.log" 2>&1 || status=$?
  cat "$scratch/lintian.log"
  [ $status -eq 0 ] || fail "lintian reports errors or warnings (status $status)"
  grep -q '^[EW]: ' "$scratch/lintian.log" && fail "lintian reports errors or warnings"
  # Every note that stays has its reason written down.
  for tag in $(sed -n 's/^[IPX]: [^ ]*: \([a-z0-9+.-]*\).*/\1/p' "$scratch/lintian.log" | sort -u); do
    grep -q "\`$tag\`" "$notes" || fail "lintian note $tag is not explained in packaging/lintian-notes.md"
  done
  echo "lintian: no errors or warnings"
  checked=$((checked + 1))
else
  skip lintian
fi
echo "package checks passed ($checked of 3 checkers ran)"
