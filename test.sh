#!/usr/bin/env bash
# Set-up, build and every test. Usage: ./test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")"
start=$(date +%s)
./tools/setup.sh
# The house rules that need no build fail fast, before minutes of compiling;
# the check's own test proves it still catches what it is there to catch.
./tools/check-house.sh
./tools/check-house-test.sh
BUILD_DIR=${KORVANE_BUILD_DIR:-build}
JOBS=${KORVANE_JOBS:-$(nproc)}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
built=$(date +%s)
status=0
(cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest -j "$JOBS" --output-on-failure --no-tests=error "$@") || status=$?
# A full run also fuzzes each target for a few seconds where clang has
# libFuzzer (a message says when it has not): it builds a second tree with
# clang and the sanitizers (build-fuzz). KORVANE_FUZZ_SMOKE=0 leaves it out.
if [ $# -eq 0 ] && [ "${KORVANE_FUZZ_SMOKE:-1}" != 0 ]; then
  KORVANE_JOBS=$JOBS ./tools/fuzz-smoke.sh || status=1
fi
done_at=$(date +%s)
echo "build: $((built - start)) s, tests: $((done_at - built)) s"
exit $status
