#!/bin/sh
# The main job: the test-pattern tool writes its default sequence.
set -e
BUILD=${1:-build}
TOOL="$BUILD/bin/zyl_test_pattern"
if [ ! -x "$TOOL" ]; then
    echo "The test-pattern tool is not built yet; the core library builds and tests with 'make test'."
    exit 0
fi
mkdir -p out
exec sh scripts/with-display.sh "$TOOL" out/test_pattern.0001.dpx
