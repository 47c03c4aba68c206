#!/usr/bin/env bash
# Starts the program of this build tree on a simulated RS-485 line, as the
# installed vintra-soft-demo does (packaging/vintra-soft-demo): klt47-sim
# serves three recorders (addresses 1, 4 and 8 with 1, 4 and 8 channels, a year
# of history each) on a pseudo-terminal, ports.conf in the demo's own working
# directory maps COM1 to it, and the program runs there. The simulator stops
# when the program ends. The demo's data never mixes with the user's own.
#
# Usage: scripts/demo.sh [program arguments...]
# Environment: BUILD_DIR (default build), DEMO_DIR (default data/demo in this
# checkout), DEMO_DAYS (days of history, default 365).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$repo/build}
case $build_dir in /*) ;; *) build_dir=$repo/$build_dir ;; esac
export VINTRA_SIM=$build_dir/tools/klt47-sim/klt47-sim
export VINTRA_PROGRAM=$build_dir/src/app/vintra-soft
export DEMO_DIR=${DEMO_DIR:-$repo/data/demo}

for exe in "$VINTRA_SIM" "$VINTRA_PROGRAM"; do
  if [ ! -x "$exe" ]; then
    echo "demo: $exe is missing; build first (bash scripts/build.sh)" >&2
    exit 1
  fi
done
exec sh "$repo/packaging/vintra-soft-demo" "$@"
