#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the project and runs every test: the dev build, the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency-heavy test binaries
# (label "concurrency") under ThreadSanitizer, and a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for preset in dev asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# ThreadSanitizer: the binaries whose tests run driver, platform and model threads against each
# other. The exhaustive sweeps (a start failed at every allocation and fault point, every board
# model started in turn) run under the other two presets; under ThreadSanitizer they would take
# most of CI's time.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target qn_concurrency_tests
ctest --preset tsan -j "$jobs" -L concurrency -E 'FailureAtEvery|EveryBoardModelStarts'
scripts/fuzz.sh "${QN_FUZZ_SECONDS:-20}"
