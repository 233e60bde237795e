#!/bin/sh
# Runs the test-pattern tool on its defaults (1920 x 1080 RGBA_U8) once per written format and, in
# the same run and pinned to the same cores, ffmpeg writing the same number of frames of its own test
# source in the same format:
#
#   ffmpeg -f lavfi -i testsrc=size=1920x1080:rate=60 -frames:v N out.%04d.ext
#
# For each format it prints the tool's frames per second (frames over the time from the first
# progress line to the last, which the tool prints once the writer has stopped), its start-up (start
# to the first progress line), its whole run (to the end of the process, shut-down included), its
# processor time a frame (user and system, every thread, start-up included), its peak memory, then
# ffmpeg's wall time, its frames per second (frames over its wall time) and its processor time a
# frame, and the pace: the tool's frames per second against the lesser of ffmpeg's and 60, the
# tool's own pace (one pass of its loop a frame). Then one run of 3840 x 2160 RGB_U16 TIFF, and the
# start-up and reading figures of bench-startup.sh and bench-read.sh where they exist. A format that
# fails is reported and the script goes on. Each line names the targets it misses: at least 57
# frames per second, a pace of at least 0.95 (as fast as ffmpeg writes, or the tool's 60 frames a
# second where ffmpeg is quicker, within the reading of the first and last progress lines), under
# 250 MB (1080p) and, for the 4K run, at least 30 frames per second and under 600 MB.
#
#   sh scripts/bench-tool.sh [build folder] [frame count] [runs per format]
#
# CORES (default 8-11) names the cores for taskset: the tool renders with Mesa's llvmpipe, whose
# threads follow the cores it may use.
#
# The machine should be quiet: the tool renders on the CPU (Mesa's software OpenGL), so every other
# busy process slows it down. Run it a few times and compare.
# shellcheck source=scripts/bench-common.sh
. "$(dirname "$0")/bench-common.sh"
FRAMES=${2:-100}
RUNS=${3:-1}
TOOL="$BUILD/bin/zyl_test_pattern"
need_built "$TOOL" "Build the tool first: make build"
# One display for every run, so that no run pays for starting it.
if [ -z "$DISPLAY" ]; then
    exec sh scripts/with-display.sh sh "$0" "$BUILD" "$FRAMES" "$RUNS"
fi
make_out

cat >"$OUT/run.py" <<'EOF'
import os, shutil, subprocess, sys, time

tool, frames, out, runs, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]
ffmpeg = shutil.which("ffmpeg")
pin = ["taskset", "-c", cores]


def fresh(name):
    folder = os.path.join(out, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def tool_run(ext, count, args):
    """Frames per second, start-up, whole run, processor seconds a frame and peak MB of one run of
    the tool, or None."""
    folder = fresh("tool")
    time_file = os.path.join(out, "time")
    start = time.monotonic()
    p = subprocess.Popen(pin + ["/usr/bin/time", "-v", "-o", time_file, tool, "-frame_count", str(count)] + args +
                         [os.path.join(folder, "bench.0001." + ext)],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    first = last = None
    for line in p.stdout:
        if line.endswith("%\n"):
            last = time.monotonic()
            if first is None:
                first = last
    code = p.wait()
    end = time.monotonic()
    written = len(os.listdir(folder))
    shutil.rmtree(folder, ignore_errors=True)
    if code != 0 or first is None or last == first or written != count:
        return None
    peak, cpu = read_time(time_file)
    return count / (last - first), first - start, end - start, cpu / count, peak


def read_time(time_file):
    """Peak MB and processor seconds (user and system) from /usr/bin/time -v."""
    peak = cpu = 0
    for line in open(time_file):
        if "Maximum resident set size" in line:
            peak = int(line.split(":")[1]) / 1024
        elif "User time" in line or "System time" in line:
            cpu += float(line.split(":")[1])
    return peak, cpu


def ffmpeg_run(ext, count, size):
    """Wall seconds and processor seconds a frame of ffmpeg, or None."""
    if not ffmpeg:
        return None
    folder = fresh("ffmpeg")
    time_file = os.path.join(out, "time")
    start = time.monotonic()
    code = subprocess.call(pin + ["/usr/bin/time", "-v", "-o", time_file, ffmpeg, "-nostdin", "-loglevel",
                                  "error", "-y", "-f", "lavfi", "-i", "testsrc=size=%s:rate=60" % size,
                                  "-frames:v", str(count), os.path.join(folder, "out.%04d." + ext)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic()
    written = len(os.listdir(folder))
    shutil.rmtree(folder, ignore_errors=True)
    if code != 0 or written != count:
        return None
    return end - start, read_time(time_file)[1] / count


def misses(checks):
    names = [name for name, ok in checks if not ok]
    return "  misses: " + ", ".join(names) if names else ""


print("%-6s %8s %11s %11s %8s %9s %10s %8s %8s %7s" % ("format", "fps", "start-up s", "whole run s", "CPU ms",
                                                     "peak MB", "ffmpeg s", "ff fps", "ff CPU", "pace"))
for ext in ["dpx", "cin", "ppm", "tif", "png", "jpg", "exr"]:
    for _ in range(runs):
        result = tool_run(ext, frames, [])
        # ffmpeg has no Cineon writer.
        reference = None if ext == "cin" else ffmpeg_run(ext, frames, "1920x1080")
        if result is None:
            print("%-6s failed" % ext, flush=True)
            continue
        fps, startup, whole, cpu, peak = result
        checks = [("fps", fps >= 57), ("peak", peak < 250)]
        line = "%-6s %8.1f %11.3f %11.3f %8.1f %9.1f" % (ext, fps, startup, whole, cpu * 1000, peak)
        if reference is None:
            line += " %10s %8s %8s %7s" % ("-", "-", "-", "-")
        else:
            wall, ffCPU = reference
            ffFPS = frames / wall
            pace = fps / min(ffFPS, 60.0)
            checks.append(("pace", pace >= 0.95))
            line += " %10.3f %8.1f %8.1f %7.2f" % (wall, ffFPS, ffCPU * 1000, pace)
        print(line + misses(checks), flush=True)

print()
print("3840 x 2160 RGB_U16 TIFF, 30 frames")
for _ in range(runs):
    result = tool_run("tif", 30, ["-size", "3840 2160", "-type", "av_image_type_rgb_u16"])
    if result is None:
        print("tif    failed", flush=True)
        continue
    fps, startup, whole, cpu, peak = result
    print("%-6s %8.1f %11.3f %11.3f %8.1f %9.1f" % ("tif", fps, startup, whole, cpu * 1000, peak) +
          misses([("fps", fps >= 30), ("peak", peak < 600)]), flush=True)
print()
print("Cores %s (taskset). Targets: at least 57 fps, under 250 MB, a pace of at least 0.95 (fps against" % cores)
print("the lesser of ffmpeg's and 60); 4K: 30 fps, 600 MB.")
EOF
python3 "$OUT/run.py" "$TOOL" "$FRAMES" "$OUT" "$RUNS" "${CORES:-8-11}"

for SCRIPT in scripts/bench-startup.sh scripts/bench-read.sh; do
    if [ -f "$SCRIPT" ]; then
        echo
        sh "$SCRIPT" "$BUILD" || echo "$SCRIPT failed"
    fi
done
