#!/usr/bin/env bash
# Builds the Debian packages the way a distribution does: a build directory of
# their own configured with Debian's hardening flags (-DVS_HARDENING=ON:
# dpkg-buildflags with hardening=+all), without tests or benchmarks, then
# cpack and the package checks (contents, hardening-check, lintian, AppStream,
# desktop entry). The packages are left in BUILD_DIR/debs:
# vintra-soft_*.deb, vintra-download_*.deb and their -dbgsym .ddeb files.
# Usage: scripts/build-deb.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${1:-build-deb}
shift || true
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} bash scripts/build.sh "$build_dir" -DVS_HARDENING=ON \
  -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCHMARKS=OFF "$@"
bash tests/packaging/check-package.sh . "$build_dir" "$build_dir/debs"
echo "packages in $build_dir/debs:"
ls -1 "$build_dir/debs"
