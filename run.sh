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
# The build tree's share/ holds what the program ships for all users (the
# extension catalogue); ahead of the system's data folders it is the
# program's all-users data folder.
case "$BUILD_DIR" in /*) share="$BUILD_DIR/share" ;; *) share="$PWD/$BUILD_DIR/share" ;; esac
export XDG_DATA_DIRS="$share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
exec "$BUILD_DIR/bin/korvane" "$@"
