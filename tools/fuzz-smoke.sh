#!/usr/bin/env bash
# A short run of every fuzz target under libFuzzer (with the address and
# undefined-behaviour checks) over its seeds in fuzz/seeds/<target>/: a few
# seconds each, so a crash fails ./test.sh and a target too slow to fuzz
# (under 1,000 inputs a second) is named.
# Skipped, with a message, where clang has no libFuzzer.
# A target's own libFuzzer settings come from fuzz/<target>.options.
# Usage: tools/fuzz-smoke.sh [seconds per target]   (KORVANE_FUZZ_BUILD_DIR, default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-3}
# Below this many inputs a second a run of minutes tries too few to find anything.
min_rate=1000

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 \
   || ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  echo "fuzz smoke run skipped: clang++ with libFuzzer is not installed"
  exit 0
fi

build=${KORVANE_FUZZ_BUILD_DIR:-build-fuzz}
# The runs start in a scratch folder: a relative tree is the checkout's.
case $build in
  /*) ;;
  *) build=$root/$build ;;
esac
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON >/dev/null
fi
targets=()
for src in fuzz/*.cpp; do
  targets+=("fuzz_$(basename "$src" .cpp)")
done
cmake --build "$build" -j "${KORVANE_JOBS:-$(nproc)}" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  # libFuzzer adds what it finds to its first folder: a copy of the seeds,
  # so the checkout stays as it is.
  corpus="$probe/$name"
  mkdir -p "$corpus"
  if [ -d "fuzz/seeds/$name" ]; then
    cp fuzz/seeds/"$name"/* "$corpus"/
  fi
  log="$probe/$name.log"
  # A target's own libFuzzer settings (fuzz/<target>.options, "name = value"
  # lines under [libfuzzer]), as a longer run of it would take them.
  options=()
  if [ -f "fuzz/$name.options" ]; then
    while IFS= read -r option; do
      options+=("$option")
    done < <(awk '/^[ \t]*[#;]/ { next }
                  /^\[/ { section = $0; next }
                  section == "[libfuzzer]" && /=/ {
                    key = $0; sub(/[ \t]*=.*/, "", key); gsub(/^[ \t]+/, "", key)
                    value = $0; sub(/^[^=]*=[ \t]*/, "", value); sub(/[ \t\r]+$/, "", value)
                    if (key != "") print "-" key "=" value
                  }' "fuzz/$name.options")
  fi
  # A fixed seed: every machine walks the same inputs in the same order, so
  # a slower one runs a prefix of what a faster one passed, and a failure can
  # be replayed.
  if ! (cd "$probe" && "$build/bin/$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 ${options[@]+"${options[@]}"} "$corpus") >"$log" 2>&1; then
    echo "fuzz $name: FAILED"
    tail -n 40 "$log"
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(( ${runs:-0} / seconds ))
  if [ "$rate" -lt "$min_rate" ]; then
    # a warning, not a failure: a loaded machine is slow for every target
    echo "fuzz $name: $runs inputs in $seconds s ($rate/s) - WARNING: below $min_rate/s, too slow to fuzz"
  else
    echo "fuzz $name: $runs inputs in $seconds s ($rate/s)"
  fi
done
exit $status
