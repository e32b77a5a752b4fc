#!/usr/bin/env bash
# Runs every suite of a thread-sanitized test program, one suite per process
# (a report stays with the suite that made it, and a suite's shut-down cannot
# reach the next one), keeping one log per suite. Prints, per suite, its
# sanitizer reports and whether its tests passed; fails when any suite
# reported or failed.
# Usage: tools/tsan-suites.sh [tree [program [log folder]]]
#        (default build-tsan, ZelCoreTests, <tree>/tsan-logs)
# KORVANE_TSAN_FILTER=<regex> keeps the suites whose name matches.
set -uo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-tsan}
program=${2:-ZelCoreTests}
logs=${3:-$tree/tsan-logs}
exe=$tree/bin/$program
if [ ! -x "$exe" ]; then
  echo "no $exe: build it first (cmake --build $tree --target $program)" >&2
  exit 2
fi
mkdir -p "$logs"
rm -f "$logs"/*.log
export TSAN_OPTIONS="die_after_fork=0 halt_on_error=0 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"

# A suite line is the name, its dot and maybe a comment ("  # TypeParam = ...");
# test lines start with blanks.
mapfile -t suites < <("$exe" --gtest_list_tests | sed -n 's/^\([^ #][^ ]*\)\..*/\1/p' \
  | grep -E "${KORVANE_TSAN_FILTER:-.}")

reported=0
failed=0
for suite in "${suites[@]}"; do
  log=$logs/${suite//\//_}.log
  "$exe" --gtest_filter="$suite.*" >"$log" 2>&1
  code=$?
  reports=$(grep -c '^WARNING: ThreadSanitizer:' "$log")
  verdict=passed
  if ! grep -q '^\[  PASSED  \]' "$log" || grep -q '^\[  FAILED  \]' "$log"; then
    verdict="FAILED (exit $code)"
    failed=$((failed + 1))
  fi
  [ "$reports" -gt 0 ] && reported=$((reported + 1))
  printf '%-50s reports %3d  %s\n' "$suite" "$reports" "$verdict"
done
echo "${#suites[@]} suites: $reported with sanitizer reports, $failed failed; logs in $logs"
[ "$reported" -eq 0 ] && [ "$failed" -eq 0 ]
