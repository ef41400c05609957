#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the code under test instrumented too) and runs each for
# the given number of seconds (default 20), starting from its corpus in fuzz/corpus/<target>; new
# inputs collect in build/fuzz/corpus/<target>. With --merge, the inputs that add coverage are
# merged into fuzz/corpus/<target> afterwards, to be committed (the corpora are replayed as
# ordinary tests by every other build).
#
#   scripts/fuzz.sh              # 20 s each, as CI runs them
#   scripts/fuzz.sh 600 --merge  # ten minutes each, keeping what was found
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
merge=${2:-}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  [[ -x "$fuzzer" && -f "$fuzzer" ]] || continue
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [[ -d "fuzz/corpus/$name" ]] && seeds=("fuzz/corpus/$name")
  echo "fuzzing $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" 2>&1 | tail -n 2
  if [[ "$merge" == "--merge" ]]; then
    mkdir -p "fuzz/corpus/$name"
    "$fuzzer" -merge=1 "fuzz/corpus/$name" "$corpus" 2>&1 | grep -E "MERGE-OUTER: [0-9]+ new" || true
  fi
done
