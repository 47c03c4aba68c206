#!/usr/bin/env bash
# Builds the Debian packages of one commit twice, in two directories of
# different names and depths, and checks that every .deb (the -dbgsym ones
# too) is the same byte for byte: file times come from SOURCE_DATE_EPOCH
# (debian/changelog), the build path is mapped away (-ffile-prefix-map from
# dpkg-buildflags). A difference is named file by file inside the package.
# DEB_BUILD_OPTIONS defaults to nocheck (the suite runs elsewhere).
# Usage: [REUSE=FIRST_BUILD_DIR] scripts/check-reproducible.sh [WORK_DIR] [COMMIT]
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build-repro}
commit=$(git rev-parse "${2:-HEAD}")
mkdir -p "$work"
work=$(realpath "$work")
first=$work/a
second=$work/second-build/in/a/deeper/directory
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-nocheck}
# REUSE=DIR: DIR holds a build of the same commit already (CI's): only the
# second build is made.
builds=("$first" "$second")
if [ -n "${REUSE:-}" ]; then
  first=$(realpath "$REUSE")
  builds=("$second")
fi
for dir in "${builds[@]}"; do
  mkdir -p "$(dirname "$dir")"
  COMMIT=$commit SKIP_CHECKS=1 bash scripts/build-deb.sh "$dir" > "$dir.log" 2>&1 ||
    { tail -n 40 "$dir.log"; echo "FAIL: build in $dir" >&2; exit 1; }
done
status=0
for deb in "$first"/*.deb; do
  name=$(basename "$deb")
  if [ ! -f "$second/$name" ]; then
    echo "FAIL: the second build made no $name" >&2
    status=1
  elif ! cmp -s "$deb" "$second/$name"; then
    echo "FAIL: $name differs between the builds" >&2
    mkdir -p "$work/diff/a" "$work/diff/b"
    dpkg-deb -R "$deb" "$work/diff/a/$name"
    dpkg-deb -R "$second/$name" "$work/diff/b/$name"
    diff -rq "$work/diff/a/$name" "$work/diff/b/$name" >&2 || true
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "reproducible: $(cd "$first" && ls ./*.deb | wc -l) packages of $commit identical" \
  "in $first and $second"
exit "$status"
