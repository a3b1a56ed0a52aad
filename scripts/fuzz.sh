#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) in build-fuzz/ with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each for a bounded time. Not part
# of CI: ctest replays the saved crash inputs and the seeds with the normal
# build instead.
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Default: 180 seconds for each of tsql_parser tsql_engine settings csv
# invoice_xml jet. Each target's new corpus grows in build-fuzz/corpus/<t>/;
# an input that crashes, hangs, runs out of memory or trips a sanitizer is
# copied to fuzz/regressions/<t>/ (to keep as a regression case once fixed).
# The last lines printed are one line per target: seconds, inputs run,
# findings.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-180}
[ $# -gt 0 ] && shift
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(tsql_parser tsql_engine settings csv invoice_xml jet)
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTELVARO_BUILD_FUZZ=ON -DTELVARO_BUILD_TESTS=OFF -DTELVARO_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$BUILD" -j2 --target "${TARGETS[@]/#/fuzz_}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
summary=()
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"
  artifacts="$BUILD/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  while IFS= read -r d; do
    if [ -n "$d" ] && [ -e "$d" ]; then seeds+=("$d")
    elif [ -n "$d" ]; then echo "fuzz.sh: $t: seed folder $d is absent, skipped" >&2; fi
  done <"$BUILD/fuzz/$t.seeds"
  log="$BUILD/artifacts/$t.log"
  echo "== $t: ${SECONDS_EACH} s (log $log)"
  # -timeout: one input taking longer is a hang (above the Jet reader's own
  # watchdog of 30 s and more); -rss_limit_mb: out of memory.
  set +e
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=90 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  found=0
  for a in "$artifacts"/*; do
    [ -f "$a" ] || continue
    found=$((found + 1))
    mkdir -p "fuzz/regressions/$t"
    cp -n "$a" "fuzz/regressions/$t/"
  done
  [ $rc -ne 0 ] && tail -40 "$log"
  summary+=("$t: ${SECONDS_EACH} s, ${runs:-0} inputs run, $found findings (exit $rc)")
done
echo
printf '%s\n' "${summary[@]}"
