#!/usr/bin/env bash
# Set-up, build and start the program. Usage: ./run.sh [database-file]
set -euo pipefail
cd "$(dirname "$0")"
./tools/setup.sh
BUILD_DIR=${KORVANE_BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$BUILD_DIR" -j "${KORVANE_JOBS:-$(nproc)}" --target korvane
exec "$BUILD_DIR/bin/korvane" "$@"
