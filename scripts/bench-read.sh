#!/bin/sh
# Reads a 100-frame 1920 x 1080 sequence of each format through the I/O system's sequence reader as a
# player does (forward playback, default read options) and prints frames per second next to ffmpeg's
# decode of the same files (`ffmpeg -i seq.%04d.ext -f null -`) in the same run. Ours counts from the
# reader's creation to the last frame taken, ffmpeg's is its own measure of the decoding (-benchmark);
# neither counts the program's start. ffmpeg makes the sequences from its testsrc pattern. Each figure
# is the median of several runs, the two programs taking turns.
#
# Then a 1920 x 1080 H.264 movie (libx264's defaults, 300 pictures) through the movie reader with its
# default settings, taking every picture as it comes, next to ffmpeg decoding it to RGBA as the reader
# does: on one thread (`-threads 1 -filter_threads 1`, decoder and converter alike), with one decoder
# thread only (`-threads 1`; its converter still runs on threads of its own) and with its defaults.
# ffmpeg's measure leaves out its opening of the file, ours does not.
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
ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=24 -frames:v 300 -c:v libx264 -pix_fmt yuv420p \
    "$OUT/movie.mp4"

python3 - "$BENCH" "$OUT" "$RUNS" <<'PYEOF'
import os, re, statistics, subprocess, sys
bench, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
labels = {"dpx": "DPX 10-bit", "png": "PNG 8-bit", "tif": "TIFF LZW 8-bit", "exr": "OpenEXR half ZIP16"}
cores = os.cpu_count() or 1

def run(fileName, count, *options):
    r = subprocess.run([bench, fileName] + list(options), capture_output=True, text=True)
    m = re.search(r"^(\d+) frames, 0 failed, ([0-9.e+-]+) s", r.stdout)
    if r.returncode != 0 or not m or int(m.group(1)) != count:
        sys.exit("%s: the reader failed: %s %s" % (fileName, r.stdout.strip(), r.stderr.strip()))
    return count / float(m.group(2))

def read(ext, *options):
    return run("%s/%s/seq.0001.%s" % (out, ext, ext), 100, *options)

def ffmpeg(count, *arguments):
    # ffmpeg's own time for the decoding (rtime), without its start-up, as ours leaves out the
    # program's.
    r = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-benchmark"] + list(arguments) + ["-f", "null", "-"],
                       capture_output=True, text=True, check=True)
    return count / float(re.search(r"rtime=([0-9.]+)s", r.stderr).group(1))

# The last column is for comparison only: the reader with as many reads at once as ffmpeg has threads
# (its default thread count is 4).
print("%-20s %12s %12s %8s %16s" % ("format", "zyl fps", "ffmpeg fps", "ratio", "zyl, %d threads" % cores))
for ext in ("dpx", "png", "tif", "exr"):
    ours, theirs, wide = [], [], []
    for _ in range(runs):
        ours.append(read(ext))
        wide.append(read(ext, "--threads", str(cores)))
        theirs.append(ffmpeg(100, "-i", "%s/%s/seq.%%04d.%s" % (out, ext, ext)))
    a, b = statistics.median(ours), statistics.median(theirs)
    print("%-20s %12.1f %12.1f %8.2f %16.1f" % (labels[ext], a, b, a / b, statistics.median(wide)))

movie = "%s/movie.mp4" % out
ffmpegRuns = {"one thread": ["-threads", "1", "-filter_threads", "1"], "one decoder thread": ["-threads", "1"],
              "defaults": []}
ours, theirs = [], {name: [] for name in ffmpegRuns}
for _ in range(runs):
    ours.append(run(movie, 300))
    for name, options in ffmpegRuns.items():
        theirs[name].append(ffmpeg(300, *(options + ["-i", movie, "-pix_fmt", "rgba"])))
a = statistics.median(ours)
print()
print("%-36s %12s %12s %8s" % ("H.264 1080p movie to RGBA", "zyl fps", "ffmpeg fps", "ratio"))
for name in ffmpegRuns:
    b = statistics.median(theirs[name])
    print("%-36s %12.1f %12.1f %8.2f" % ("against ffmpeg, " + name, a, b, a / b))
PYEOF
