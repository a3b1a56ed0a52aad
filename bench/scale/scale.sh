#!/usr/bin/env bash
# The climb on a large office. Makes a 1x office (200,000 practices,
# 1,000,000 activities, 100,000 persons, 500,000 fee items, times SIZE) and a
# 2x office with telvaro-datagen, climbs each from START to 926 in a demo
# installation (bench_demo --practice-db), and prints for each the climb's
# wall time, its ten slowest rungs and the peak memory, then the 2x/1x ratio.
#
#   bash bench/scale/scale.sh                 # 1x and 2x, from 0
#   START=409 bash bench/scale/scale.sh       # from 409
#   SIZE=0.005 bash bench/scale/scale.sh      # a quick run (ctest's smoke test)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
START=${START:-0}
SIZE=${SIZE:-1}
DATAGEN="$BUILD_DIR/bench/datagen/telvaro-datagen"
BENCH="$BUILD_DIR/bench/demo/bench_demo"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/telvaro-scale.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

climb() {  # factor
  local f=$1 db="$WORK/office$1x.db" n
  n() { awk -v a="$1" -v s="$SIZE" -v f="$f" 'BEGIN { v = int(a * s * f); print (v < 1 ? 1 : v) }'; }
  "$DATAGEN" "$db" --practices "$(n 200000)" --activities "$(n 1000000)" --persons "$(n 100000)" \
    --items "$(n 500000)" >"$WORK/datagen$f.log"
  echo "== office ${f}x (SIZE=$SIZE: $(n 200000) practices), climb from $START"
  "$BENCH" --start-version "$START" --practice-db "$db" >"$WORK/climb$f.log" 2>&1 || { cat "$WORK/climb$f.log"; return 1; }
  # A climb that did not complete has no figures.
  if ! grep -q '^climb seconds:' "$WORK/climb$f.log"; then cat "$WORK/climb$f.log"; return 1; fi
  sed -n '/^climb seconds/,$p' "$WORK/climb$f.log"
  awk '/^climb seconds:/ { print $3 }' "$WORK/climb$f.log" >"$WORK/seconds$f"
}

climb 1
climb 2
awk -v a="$(cat "$WORK/seconds1")" -v b="$(cat "$WORK/seconds2")" \
  'BEGIN { printf "2x/1x climb time ratio: %.2f (1x %.2f s, 2x %.2f s)\n", b / a, a, b }'
