#!/bin/sh
# Reads OpenEXR ZIP sequences (half at 640 x 360; half and float at 1920 x 1080 and 3840 x 2160) through the I/O system's
# sequence reader with its default settings, as a player does, next to ffmpeg decoding the same files
# at its defaults (`ffmpeg -i seq.%04d.exr -f null -`), both pinned to the same cores and taking turns.
# Prints frames per second (wall time, from the end of the reader's opening to the last frame; ffmpeg's own
# measure of its decoding) and CPU milliseconds per frame (user and system, of the whole program) for
# each, as medians of several runs. ffmpeg makes the sequences from its testsrc pattern.
#
#   sh scripts/bench-exr.sh [build folder] [runs] [cores, as taskset takes them: 0-3]
# shellcheck source=scripts/bench-common.sh
. "$(dirname "$0")/bench-common.sh"
RUNS=${2:-5}
CORES=${3:-0-3}
BENCH="$BUILD/bin/zylAVReadBench"
need_built "$BENCH" "Build the benchmarks first: make build (ZYL_BENCHMARKS is on by default)"
make_out

make_sequence() { # name size frames format
    mkdir -p "$OUT/$1"
    ffmpeg -v error -y -f lavfi -i "testsrc=size=$2:rate=24" -frames:v "$3" -pix_fmt gbrpf32le \
        -format "$4" -compression zip16 "$OUT/$1/seq.%04d.exr"
}
make_sequence half360 640x360 200 half
make_sequence half1080 1920x1080 100 half
make_sequence float1080 1920x1080 100 float
make_sequence half2160 3840x2160 40 half
make_sequence float2160 3840x2160 40 float

python3 - "$BENCH" "$OUT" "$RUNS" "$CORES" <<'PYEOF'
import os, re, statistics, subprocess, sys
bench, out, runs, cores = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
cases = [("half360", "half ZIP 640x360", 200), ("half1080", "half ZIP 1080p", 100), ("float1080", "float ZIP 1080p", 100),
         ("half2160", "half ZIP 4K", 40), ("float2160", "float ZIP 4K", 40)]

def timed(command):
    # The CPU of the finished child, from the kernel's accounting of this process's children.
    before = os.times()
    r = subprocess.run(["taskset", "-c", cores] + command, capture_output=True, text=True)
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return r, cpu

def ours(name, count):
    r, cpu = timed([bench, "%s/%s/seq.0001.exr" % (out, name)])
    m = re.search(r"^(\d+) frames, 0 failed, ([0-9.e+-]+) s", r.stdout)
    if r.returncode != 0 or not m or int(m.group(1)) != count:
        sys.exit("%s: the reader failed: %s %s" % (name, r.stdout.strip(), r.stderr.strip()))
    return count / float(m.group(2)), cpu * 1000.0 / count

def ffmpeg(name, count):
    r, cpu = timed(["ffmpeg", "-hide_banner", "-nostats", "-benchmark", "-i", "%s/%s/seq.%%04d.exr" % (out, name),
                    "-f", "null", "-"])
    if r.returncode != 0:
        sys.exit("%s: ffmpeg failed: %s" % (name, r.stderr.strip()))
    return count / float(re.search(r"rtime=([0-9.]+)s", r.stderr).group(1)), cpu * 1000.0 / count

print("cores %s, load %.1f" % (cores, os.getloadavg()[0]))
print("%-18s %10s %12s %10s %12s %8s %10s" % ("OpenEXR", "zyl fps", "zyl CPU ms", "ffmpeg fps", "ffmpeg CPU ms",
                                              "ratio", "CPU ratio"))
for name, label, count in cases:
    a, b = [], []
    for _ in range(runs):
        a.append(ours(name, count))
        b.append(ffmpeg(name, count))
    fps, cpu = statistics.median(x[0] for x in a), statistics.median(x[1] for x in a)
    ffps, fcpu = statistics.median(x[0] for x in b), statistics.median(x[1] for x in b)
    print("%-18s %10.1f %12.1f %10.1f %12.1f %8.2f %10.2f" % (label, fps, cpu, ffps, fcpu, fps / ffps, cpu / fcpu))
PYEOF
