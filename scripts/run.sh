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
echo
# Two seconds of a simulated 1080p60 HDMI source on a Kauri board, captured through the driver as
# an application would: NV12 frames into ./capture.y4m, frame 60 as ./capture.png, a row per
# buffer in ./capture.csv.
$qncap capture --board kauri --source hdmi:1920x1080p60 --format NV12 --size 1920x1080 \
    --seconds 2 --out capture.y4m --snapshot 60:capture.png --csv capture.csv
ffprobe -v error -count_frames -show_entries stream=width,height,pix_fmt,r_frame_rate,nb_read_frames \
    -of default=noprint_wrappers=1 capture.y4m
