#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the release preset and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
qncap=./build/release/tools/qncap/qncap
$qncap demo
echo
$qncap boards
echo
$qncap up kauri
