#!/usr/bin/env bash
# Builds the Debian source package and both binary packages from it the way a
# distribution does, then checks them (contents, hardening-check, lintian on
# the .changes with the .dsc and every .deb, AppStream, desktop entry).
# The sources are the checkout's HEAD with its uncommitted changes (not
# untracked files), exported into BUILD_DIR/src, so nothing of the checkout's
# own build directories gets in; their git description is written into the
# export (packaging/build-description), which has no .git. The results land
# in BUILD_DIR: vintra-soft_VERSION.orig.tar.xz, the .dsc and debian.tar.xz,
# the .debs with their -dbgsym, the .buildinfo and .changes.
# COMMIT=REV builds that commit instead (scripts/check-reproducible.sh).
# DEB_BUILD_OPTIONS is passed on (nocheck skips the test suite at build time;
# parallel=N is the number of jobs, default JOBS or 2).
# SKIP_CHECKS=1 leaves the package checks out.
# Usage: scripts/build-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${1:-build-deb}
mkdir -p "$build_dir"
build_dir=$(realpath "$build_dir")

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
if [ -n "${COMMIT:-}" ]; then
  tree=$COMMIT
  description=$(git describe --always "$COMMIT")
else
  tree=$(git stash create)
  tree=${tree:-HEAD}
  description=$(git describe --always --dirty)
fi
source_tree=$build_dir/vintra-soft-$upstream
rm -rf "$source_tree" "$build_dir"/vintra-*_"$upstream"* "$build_dir"/vintra-*_"$version"*
git archive --format=tar --prefix="vintra-soft-$upstream/" "$tree" | tar -x -C "$build_dir"
echo "$description" > "$source_tree/packaging/build-description"
# Python's byte code is no source.
find "$source_tree" -name __pycache__ -prune -exec rm -rf {} +
# The upstream tarball: the sources without debian/, with the description,
# the same bytes for the same sources.
tar -C "$build_dir" --sort=name --owner=0 --group=0 --numeric-owner \
  --mtime="@$(git log -1 --format=%ct "$tree")" --exclude="vintra-soft-$upstream/debian" \
  -cf - "vintra-soft-$upstream" | xz -9 -T1 > "$build_dir/vintra-soft_$upstream.orig.tar.xz"

jobs=${JOBS:-2}
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$jobs"
(cd "$source_tree" && dpkg-buildpackage -us -uc --build=full) > "$build_dir/build.log" 2>&1 ||
  { tail -n 80 "$build_dir/build.log"; echo "dpkg-buildpackage failed: $build_dir/build.log" >&2; exit 1; }
[ -n "${SKIP_CHECKS:-}" ] || bash tests/packaging/check-package.sh --debs . "$build_dir"
echo "packages in $build_dir:"
(cd "$build_dir" && ls -1 ./*.deb ./*.dsc ./*.changes)
