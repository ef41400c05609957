#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the project and runs every test: the dev build, the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, and a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for preset in dev asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
scripts/fuzz.sh "${QN_FUZZ_SECONDS:-20}"
