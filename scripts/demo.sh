#!/usr/bin/env bash
# Starts the program on a simulated RS-485 line: klt47-sim serves three
# recorders (addresses 1, 4 and 8 with 1, 4 and 8 channels, a year of history
# each) on a pseudo-terminal, ports.conf in the demo's own working directory
# maps COM1 to it, and the program runs there. The simulator stops when the
# program ends. The demo's data never mixes with the user's own.
#
# Usage: scripts/demo.sh [program arguments...]
# Environment: BUILD_DIR (default build), DEMO_DIR (default data/demo in this
# checkout), DEMO_DAYS (days of history, default 365).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$repo/build}
case $build_dir in /*) ;; *) build_dir=$repo/$build_dir ;; esac
sim=$build_dir/tools/klt47-sim/klt47-sim
program=$build_dir/src/app/vintra-soft
demo_dir=${DEMO_DIR:-$repo/data/demo}
days=${DEMO_DAYS:-365}

for exe in "$sim" "$program"; do
  if [ ! -x "$exe" ]; then
    echo "demo: $exe is missing; build first (bash scripts/build.sh)" >&2
    exit 1
  fi
done
mkdir -p "$demo_dir"
cd "$demo_dir"

# The history ends on the day of the first demo start and stays the same
# afterwards, so a later download finds what is already stored, not a shifted
# copy of it.
[ -s history-end ] || date +%Y-%m-%d > history-end
history_end=$(cat history-end)

rm -f ports.conf
"$sim" --recorder 1:1 --recorder 4:4 --recorder 8:8 \
  --history-days "$days" --history-end "$history_end" \
  --ports-conf "$demo_dir/ports.conf" --com 1 > klt47-sim.log 2>&1 &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT

# The simulator writes ports.conf once its pseudo-terminal is ready.
for _ in $(seq 1 100); do
  [ -s ports.conf ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo: the simulator did not start:" >&2
    cat klt47-sim.log >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s ports.conf ]; then
  echo "demo: the simulator did not write ports.conf" >&2
  exit 1
fi

echo "Demo: symulowana linia RS-485 na $(cut -d= -f2 ports.conf) jako COM1"
sed -n 's/^recorder /  rejestrator /p' klt47-sim.log
echo "Dane demonstracyjne: $demo_dir"
[ -f bases/main.mdb ] ||
  echo "Pierwsze uruchomienie: wybierz port COM1; instalacja znajdzie rejestratory 1, 4 i 8."

status=0
"$program" "$@" || status=$?
exit "$status"
