#!/bin/sh
# The main job: the test-pattern tool on its defaults, 100 frames of 1920 x 1080 RGBA_U8, written as
# the DPX sequence out/test_pattern.0001.dpx to out/test_pattern.0100.dpx.
set -e
BUILD=${1:-build}
TOOL="$BUILD/bin/zyl_test_pattern"
mkdir -p out
sh scripts/with-display.sh "$TOOL" out/test_pattern.0001.dpx
echo "Written: out/test_pattern.0001.dpx to out/test_pattern.0100.dpx"
