#!/bin/sh
# Runs the test-pattern tool on its defaults (100 frames of 1920 x 1080 RGBA_U8) once per written format
# and prints, for each: frames per second (frames over the time from the first progress line to the
# last, which the tool prints once the writer has stopped), start-up time (start to the first progress
# line), the whole run (to the end of the process, which includes the shut-down of every system) and
# peak memory.
#
#   sh scripts/bench-tool.sh [build folder] [frame count]
set -e
BUILD=${1:-build}
FRAMES=${2:-100}
TOOL="$BUILD/bin/zyl_test_pattern"
if [ ! -x "$TOOL" ]; then
    echo "Build the tool first: make build"
    exit 1
fi
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

printf '%-8s %10s %12s %14s %14s\n' format fps "start-up s" "whole run s" "peak MB"
for EXT in dpx cin ppm tif png jpg exr; do
    mkdir -p "$OUT/$EXT"
    sh scripts/with-display.sh python3 - "$TOOL" "$FRAMES" "$OUT/$EXT/bench.0001.$EXT" "$OUT/$EXT/time" <<'EOF'
import subprocess, sys, time
tool, frames, output, timeFile = sys.argv[1:5]
start = time.monotonic()
p = subprocess.Popen(["/usr/bin/time", "-v", "-o", timeFile, tool, "-frame_count", frames, output],
                     stdout=subprocess.PIPE, text=True)
first = None
last = None
for line in p.stdout:
    if line.endswith("%\n"):
        last = time.monotonic()
        if first is None:
            first = last
code = p.wait()
end = time.monotonic()
peak = 0
for line in open(timeFile):
    if "Maximum resident set size" in line:
        peak = int(line.split(":")[1]) / 1024
if code != 0 or first is None:
    print("%-8s failed with exit code %d" % (output.rsplit(".", 1)[1], code))
    sys.exit(0)
print("%-8s %10.1f %12.3f %14.3f %14.1f" % (output.rsplit(".", 1)[1], int(frames) / (last - first), first - start,
                                            end - start, peak))
EOF
    rm -rf "$OUT/$EXT"
done
