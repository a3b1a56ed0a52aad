#!/usr/bin/env bash
# Sets up the machine, builds, creates the demo installation in demo/ when it is
# missing, and runs TelvaroDB's main job on it (embedded engine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program the demo runs: the tests are built by scripts/test.sh.
TARGETS=telvarodb bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
DEMO_DIR=${DEMO_DIR:-demo}
if [ ! -f "$DEMO_DIR/telvarodb.ini" ]; then
  "$BUILD_DIR/integration/telvarodb" --init-demo "$DEMO_DIR"
fi
exec "$BUILD_DIR/integration/telvarodb" --config "$DEMO_DIR/telvarodb.ini" "$@"
