#!/bin/sh
# How the sequence and movie readers fare with their image buffers and their reads at once, each
# figure beside ffmpeg's decode of the same files, both programs pinned to the same cores and taking
# turns, medians of several runs. For each case: frames a second, processor time a frame (all
# threads, user and system) and page faults a frame.
#
# 1. Kept buffers: 8K H.264, 8K DPX and 1080p uncompressed TIFF read with the default settings, and
#    the same build with malloc told to keep every freed block (GLIBC_TUNABLES below). The ratio of
#    the two rates shows what fresh buffers still cost; it should be near 1.
# 2. Reads at once: 1080p DPX and uncompressed TIFF read with the default settings (up to four reads
#    at once, kept where they pay) and with one read at a time (--threads 1). The ratios are of the
#    processor time a frame and of the rate.
#
# ffmpeg's figures are its own measure of the decoding (-benchmark); the reader's count, as ffmpeg's
# do, from the end of the opening (its information ready) to the last frame taken. Neither counts the
# program's start.
#
#   sh scripts/bench-read-buffers.sh [build folder] [runs] [cores]
# shellcheck source=scripts/bench-common.sh
. "$(dirname "$0")/bench-common.sh"
RUNS=${2:-5}
CORES=${3:-0-3}
BENCH="$BUILD/bin/zylAVReadBench"
need_built "$BENCH" "Build the benchmarks first: make build (ZYL_BENCHMARKS is on by default)"
make_out

testsrc() {
    echo "-f lavfi -i testsrc=size=$1:rate=24 -frames:v $2"
}
mkdir -p "$OUT/dpx8k" "$OUT/dpx" "$OUT/tif"
# shellcheck disable=SC2046
ffmpeg -v error -y $(testsrc 7680x4320 30) -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$OUT/h264_8k.mp4"
# shellcheck disable=SC2046
ffmpeg -v error -y $(testsrc 7680x4320 20) -pix_fmt gbrp10le "$OUT/dpx8k/seq.%04d.dpx"
# shellcheck disable=SC2046
ffmpeg -v error -y $(testsrc 1920x1080 100) -pix_fmt gbrp10le "$OUT/dpx/seq.%04d.dpx"
# shellcheck disable=SC2046
ffmpeg -v error -y $(testsrc 1920x1080 100) -pix_fmt rgb24 -compression_algo raw "$OUT/tif/seq.%04d.tif"

python3 - "$BENCH" "$OUT" "$RUNS" "$CORES" <<'PYEOF'
import os, re, statistics, subprocess, sys
bench, out, runs, cores = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
keep = "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295:glibc.malloc.arena_max=1"
pin = ["taskset", "-c", cores]

def ours(fileName, count, *options, tunables=None):
    env = dict(os.environ)
    env.pop("GLIBC_TUNABLES", None)
    if tunables:
        env["GLIBC_TUNABLES"] = tunables
    r = subprocess.run(pin + [bench, fileName] + list(options), capture_output=True, text=True, env=env)
    m = re.search(r"^(\d+) frames, 0 failed, ([0-9.e+-]+) s, [0-9.e+-]+ fps, ([0-9.e+-]+) s CPU, (\d+) page faults",
                  r.stdout)
    if r.returncode != 0 or not m or int(m.group(1)) != count:
        sys.exit("%s: the reader failed: %s %s" % (fileName, r.stdout.strip(), r.stderr.strip()))
    return count / float(m.group(2)), float(m.group(3)) * 1000 / count, int(m.group(4)) / count

def ffmpeg(count, *arguments):
    r = subprocess.run(pin + ["ffmpeg", "-hide_banner", "-nostats", "-benchmark"] + list(arguments) +
                       ["-f", "null", "-"], capture_output=True, text=True, check=True)
    m = re.search(r"utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s", r.stderr)
    return count / float(m.group(3)), (float(m.group(1)) + float(m.group(2))) * 1000 / count, float("nan")

def median(results):
    return tuple(statistics.median(i) for i in zip(*results))

def measure(runners):
    # ffmpeg runs first each time, and the reader's variants after it take turns at following it: a
    # run that follows ffmpeg's (which frees hundreds of megabytes at 8K) touches memory that is
    # slower to come by on a virtual machine.
    results = {name: [] for name in runners}
    theirs = [name for name in runners if name.startswith("ffmpeg")]
    ours = [name for name in runners if name not in theirs]
    for run in range(runs):
        for name in theirs + (ours if run % 2 == 0 else ours[::-1]):
            results[name].append(runners[name]())
    return {name: median(values) for name, values in results.items()}

def show(title, figures):
    print(title)
    for name, (fps, cpu, faults) in figures.items():
        print("  %-28s %9.1f fps %9.2f ms CPU %9.0f faults a frame" % (name, fps, cpu, faults))

print("pinned to cores %s; load %s" % (cores, " ".join("%.1f" % i for i in os.getloadavg())))
cases = [("8K H.264", "%s/h264_8k.mp4" % out, 30, ["-i", "%s/h264_8k.mp4" % out, "-pix_fmt", "rgba"]),
         ("8K DPX 10-bit", "%s/dpx8k/seq.0001.dpx" % out, 20, ["-i", "%s/dpx8k/seq.%%04d.dpx" % out]),
         ("1080p TIFF uncompressed", "%s/tif/seq.0001.tif" % out, 100, ["-i", "%s/tif/seq.%%04d.tif" % out])]
print("\n1. Kept buffers: defaults against malloc keeping freed memory")
for label, fileName, count, arguments in cases:
    figures = measure({"zyl, defaults": lambda: ours(fileName, count),
                       "zyl, malloc keeps memory": lambda: ours(fileName, count, tunables=keep),
                       "ffmpeg, defaults": lambda: ffmpeg(count, *arguments)})
    show(label, figures)
    print("  defaults / kept memory: %.2f" % (figures["zyl, defaults"][0] / figures["zyl, malloc keeps memory"][0]))

cases = [("1080p DPX 10-bit", "%s/dpx/seq.0001.dpx" % out, ["-i", "%s/dpx/seq.%%04d.dpx" % out]),
         ("1080p TIFF uncompressed", "%s/tif/seq.0001.tif" % out, ["-i", "%s/tif/seq.%%04d.tif" % out])]
print("\n2. Reads at once: the default (up to four) against one")
for label, fileName, arguments in cases:
    figures = measure({"zyl, defaults": lambda: ours(fileName, 100),
                       "zyl, one read at a time": lambda: ours(fileName, 100, "--threads", "1"),
                       "ffmpeg, defaults": lambda: ffmpeg(100, *arguments)})
    show(label, figures)
    a, b = figures["zyl, defaults"], figures["zyl, one read at a time"]
    print("  defaults / one read: CPU a frame %.2f, rate %.2f" % (a[1] / b[1], a[0] / b[0]))
PYEOF
