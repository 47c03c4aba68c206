#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
# The program keeps its data (bases/main.mdb and the monthly archives) below
# its working directory: $VINTRA_DATA, by default ./data in this checkout.
# Without a serial adapter on this machine (and without VINTRA_DATA set), it
# offers the demo instead: the program on a simulated line (scripts/demo.sh).
# DEMO=1 starts the demo without asking.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DVS_BUILD_TESTS=OFF

# Whether a serial adapter or a real on-board UART is present.
have_serial_port() {
  local dev
  for dev in /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$dev" ] && return 0
  done
  for dev in /dev/ttyS*; do
    [ -e "$dev" ] || continue
    # On-board UARTs that exist only as a node report no port type.
    local type
    type=$(cat "/sys/class/tty/$(basename "$dev")/type" 2>/dev/null || echo 0)
    [ "$type" != 0 ] && return 0
  done
  return 1
}

if [ "${DEMO:-}" = 1 ]; then
  exec bash scripts/demo.sh "$@"
fi
if [ -z "${VINTRA_DATA:-}" ] && ! have_serial_port; then
  if [ -t 0 ]; then
    read -r -p "Nie znaleziono portu szeregowego. Uruchomić demo na symulowanej linii? [t/N] " answer
    case $answer in
      [tTyY]*) exec bash scripts/demo.sh "$@" ;;
    esac
  else
    echo "Nie znaleziono portu szeregowego: uruchamiam demo na symulowanej linii."
    exec bash scripts/demo.sh "$@"
  fi
fi

data_dir=${VINTRA_DATA:-$PWD/data}
mkdir -p "$data_dir"
cd "$data_dir"
exec "$OLDPWD/build/src/app/vintra-soft" "$@"
