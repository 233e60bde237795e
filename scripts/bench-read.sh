#!/bin/sh
# Reads a 100-frame 1920 x 1080 sequence of each format through the I/O system's sequence reader as a
# player does (forward playback, default read options) and prints frames per second next to ffmpeg's
# decode of the same files (`ffmpeg -i seq.%04d.ext -f null -`) in the same run. Ours counts from the
# reader's creation to the last frame taken, ffmpeg's is its own measure of the decoding (-benchmark);
# neither counts the program's start. ffmpeg makes the sequences from its testsrc pattern. Each figure
# is the median of several runs, the two programs taking turns.
#
#   sh scripts/bench-read.sh [build folder] [runs]
# shellcheck source=scripts/bench-common.sh
. "$(dirname "$0")/bench-common.sh"
RUNS=${2:-5}
BENCH="$BUILD/bin/zylAVReadBench"
need_built "$BENCH" "Build the benchmarks first: make build (ZYL_BENCHMARKS is on by default)"
make_out

SRC="-f lavfi -i testsrc=size=1920x1080:rate=24 -frames:v 100"
make_sequence() {
    mkdir -p "$OUT/$1"
    # shellcheck disable=SC2086
    ffmpeg -v error -y $SRC $2 "$OUT/$1/seq.%04d.$1"
}
make_sequence dpx "-pix_fmt gbrp10le"
make_sequence png "-pix_fmt rgb24"
make_sequence tif "-pix_fmt rgb24 -compression_algo lzw"
make_sequence exr "-pix_fmt gbrpf32le -format half -compression zip16"

python3 - "$BENCH" "$OUT" "$RUNS" <<'PYEOF'
import os, re, statistics, subprocess, sys
bench, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
labels = {"dpx": "DPX 10-bit", "png": "PNG 8-bit", "tif": "TIFF LZW 8-bit", "exr": "OpenEXR half ZIP16"}
cores = os.cpu_count() or 1

def read(ext, *options):
    r = subprocess.run([bench, "%s/%s/seq.0001.%s" % (out, ext, ext)] + list(options), capture_output=True,
                       text=True)
    m = re.search(r"^(\d+) frames, 0 failed, ([0-9.e+-]+) s", r.stdout)
    if r.returncode != 0 or not m or int(m.group(1)) != 100:
        sys.exit("%s: the reader failed: %s %s" % (ext, r.stdout.strip(), r.stderr.strip()))
    return 100 / float(m.group(2))

# The last column is for comparison only: the reader with as many reads at once as ffmpeg has threads
# (its default thread count is 4).
print("%-20s %12s %12s %8s %16s" % ("format", "zyl fps", "ffmpeg fps", "ratio", "zyl, %d threads" % cores))
for ext in ("dpx", "png", "tif", "exr"):
    ours, theirs, wide = [], [], []
    for _ in range(runs):
        ours.append(read(ext))
        wide.append(read(ext, "--threads", str(cores)))
        # ffmpeg's own time for the decoding (rtime), without its start-up, as ours leaves out the
        # program's.
        r = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-benchmark", "-i",
                            "%s/%s/seq.%%04d.%s" % (out, ext, ext), "-f", "null", "-"],
                           capture_output=True, text=True, check=True)
        theirs.append(100 / float(re.search(r"rtime=([0-9.]+)s", r.stderr).group(1)))
    a, b = statistics.median(ours), statistics.median(theirs)
    print("%-20s %12.1f %12.1f %8.2f %16.1f" % (labels[ext], a, b, a / b, statistics.median(wide)))
PYEOF
