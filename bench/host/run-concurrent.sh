#!/usr/bin/env bash
# One tab's long call against another tab's round trips on one browser host:
#   bench/host/run-concurrent.sh [BUILD_DIR] [import] [upload]     (default: build, both)
# Needs a build with the tessary command and tests/browser/node_modules (npm ci there).
# RUNS=N repeats each scenario (default 3); TMPDIR=/dev/shm keeps the files in memory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
shift || true
cmake --build "$build" --target tessary > /dev/null
[ -d "$root/tests/browser/node_modules" ] || (cd "$root/tests/browser" && npm ci --no-audit --no-fund)
node "$root/bench/host/concurrent.mjs" "$build" "$@"
