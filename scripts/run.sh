#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
# The program keeps its data (bases/main.mdb and the monthly archives) below
# its working directory: $VINTRA_DATA, by default ./data in this checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DVS_BUILD_TESTS=OFF
data_dir=${VINTRA_DATA:-$PWD/data}
mkdir -p "$data_dir"
cd "$data_dir"
exec "$OLDPWD/build/src/app/vintra-soft" "$@"
