#!/bin/sh
# Reads files through the I/O system's readers as a player does (forward playback, default read and
# plugin options, frames taken as fast as they come) and ffmpeg decodes the same files, in the same run
# and pinned to the same cores: ffmpeg at its defaults, and on one thread (`-threads 1
# -filter_threads 1`: decoder and converter alike). ffmpeg decodes movies twice at its defaults: a
# plain decode (`-f null`, the decoder's own pixel format) and a decode converted to RGBA, as the
# movie reader delivers them (`-pix_fmt rgba`); on one thread it converts to RGBA. Sequences are
# decoded to their own pixel format. They take turns, case by case, and each figure is the median
# of the runs.
#
# For each case: frames a second, ours against ffmpeg's plain decode at its defaults and, for movies,
# against its decode to RGBA; and processor time a frame (user and system, every thread), ours
# against ffmpeg's on one thread. Both leave the opening of the
# file out: ffmpeg's is its own measure (-benchmark), which starts once its input is open; ours counts
# from the reader's information being ready to the last frame taken. Our opening (from the reader's
# creation, with the loading of FFmpeg's libraries for the first movie) is shown on its own. Neither
# counts the program's start.
#
#   sh scripts/bench-read.sh [build folder] [runs] [case filter]
#
# CORES (default 8-11) names the cores for taskset; the case filter, a regular expression, picks cases
# by label. The cases are the CASES table below, one line a case; ffmpeg makes every file from its
# testsrc2 pattern (moving, coloured and noisy enough that a decoder works as on real footage: H.264
# 1080p costs about twice the time a frame of the flat testsrc), and oiiotool recompresses those of a
# compression that ffmpeg does not write.
#
# With INSTRUCTIONS=1 the three count instructions instead, under valgrind's callgrind, once each (the
# counts repeat, whatever else the machine does; the runs argument is not used): the instructions a
# frame are those of a 96-frame file read to frame 48 less the same file read to frame 24 (--frames for
# ours, -frames:v for ffmpeg), which leaves the start and the opening out; ffmpeg's
# defaults count its decode to RGBA, its plain decode is shown beside for movies. Processor
# time counts what the machine makes of those instructions: on a virtual machine whose cores share
# their hardware, threads that run side by side take longer over the same instructions.
#
# With FLOOR=1 each movie case whose pictures alone are taken also runs zylAVDecodeFloorBench, in
# the same turns: FFmpeg's decode as ffmpeg's plain decode runs it, with each picture handed to a
# second thread as the reader hands it to its converter, which writes an RGBA image of the picture's
# size and no more (then, in a second run, also reads the picture's planes). Nothing is converted,
# so these are the least that any reader delivering RGBA 8-bit images adds to the decode, and a
# second table sets them beside ffmpeg's plain decode and ours.
# shellcheck source=scripts/bench-common.sh
. "$(dirname "$0")/bench-common.sh"
RUNS=${2:-5}
FILTER=${3:-}
CORES=${CORES:-8-11}
BENCH="$BUILD/bin/zylAVReadBench"
need_built "$BENCH" "Build the benchmarks first: make build (ZYL_BENCHMARKS is on by default)"
make_out

if [ -n "${INSTRUCTIONS:-}" ]; then
    command -v valgrind >/dev/null || { echo "INSTRUCTIONS=1 needs valgrind"; exit 1; }
fi

python3 - "$BENCH" "$OUT" "$RUNS" "$CORES" "$FILTER" "${INSTRUCTIONS:-}" "${FLOOR:-}" <<'PYEOF'
import os, re, statistics, subprocess, sys
from collections import namedtuple

bench, out, runs, cores, labelFilter = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
instructions = bool(sys.argv[6])
floor = bool(sys.argv[7])
floorBench = os.path.join(os.path.dirname(bench), "zylAVDecodeFloorBench")
if floor and not os.access(floorBench, os.X_OK):
    sys.exit("FLOOR=1 needs %s: make build" % floorBench)

# label: what the table shows; ext: the file's extension (an image format is written as a numbered
# sequence seq.0001.ext, ...); frames: how many; size: width x height; encode: ffmpeg's output options
# for the file; takes: "video", or "both" for a movie whose pictures and sound the reader hands out.
# recompress: a compression that oiiotool gives every file of the sequence afterwards, for those
# that ffmpeg does not write (OpenEXR's PIZ).
Case = namedtuple("Case", "label ext frames size encode takes recompress", defaults=(None,))
SOUND = "-c:a aac -b:a 192k"
CASES = [
    Case("H.264 1080p", "mp4", 300, "1920x1080", "-c:v libx264 -pix_fmt yuv420p", "video"),
    Case("H.264 1080p + AAC, both taken", "mp4", 300, "1920x1080", "-c:v libx264 -pix_fmt yuv420p " + SOUND, "both"),
    Case("ProRes 422 HQ 1080p", "mov", 300, "1920x1080", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", "video"),
    Case("MPEG-2 1080p", "mpg", 300, "1920x1080", "-c:v mpeg2video -q:v 2 -pix_fmt yuv420p", "video"),
    Case("MPEG-2 1080i", "mpg", 300, "1920x1080", "-c:v mpeg2video -q:v 2 -pix_fmt yuv420p -flags +ildct+ilme -top 1", "video"),
    Case("HEVC 1080p", "mp4", 300, "1920x1080", "-c:v libx265 -preset fast -x265-params log-level=error -pix_fmt yuv420p",
         "video"),
    Case("ProRes 4444 1080p", "mov", 300, "1920x1080", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", "video"),
    Case("DNxHR HQX 1080p", "mov", 300, "1920x1080", "-c:v dnxhd -profile:v dnxhr_hqx -pix_fmt yuv422p10le", "video"),
    Case("VP9 1080p", "mkv", 300, "1920x1080", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p", "video"),
    Case("MJPEG 1080p", "avi", 300, "1920x1080", "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p", "video"),
    Case("PNG 8-bit 640x360", "png", 300, "640x360", "-pix_fmt rgb24", "video"),
    Case("PNG 8-bit 1080p", "png", 100, "1920x1080", "-pix_fmt rgb24", "video"),
    Case("PNG 16-bit 1080p", "png", 100, "1920x1080", "-pix_fmt rgb48be", "video"),
    Case("PNG 8-bit 4K", "png", 50, "3840x2160", "-pix_fmt rgb24", "video"),
    Case("DPX 10-bit 1080p", "dpx", 100, "1920x1080", "-pix_fmt gbrp10le", "video"),
    Case("TIFF LZW 8-bit 1080p", "tif", 100, "1920x1080", "-pix_fmt rgb24 -compression_algo lzw", "video"),
    Case("OpenEXR half ZIP16 640x360", "exr", 200, "640x360", "-pix_fmt gbrpf32le -compression zip16 -format half", "video"),
    Case("OpenEXR half ZIP16 1080p", "exr", 100, "1920x1080", "-pix_fmt gbrpf32le -compression zip16 -format half", "video"),
    Case("OpenEXR float ZIP16 1080p", "exr", 100, "1920x1080", "-pix_fmt gbrpf32le -compression zip16 -format float", "video"),
    Case("OpenEXR half ZIPS 1080p", "exr", 100, "1920x1080", "-pix_fmt gbrpf32le -compression zip1 -format half", "video"),
    Case("OpenEXR float ZIPS 1080p", "exr", 100, "1920x1080", "-pix_fmt gbrpf32le -compression zip1 -format float", "video"),
    Case("OpenEXR half PIZ 1080p", "exr", 100, "1920x1080", "-pix_fmt gbrpf32le -compression none -format half", "video",
         "piz"),
    Case("OpenEXR float PIZ 1080p", "exr", 100, "1920x1080", "-pix_fmt gbrpf32le -compression none -format float", "video",
         "piz"),
    Case("OpenEXR half ZIP16 4K", "exr", 40, "3840x2160", "-pix_fmt gbrpf32le -compression zip16 -format half", "video"),
    Case("OpenEXR float ZIP16 4K", "exr", 40, "3840x2160", "-pix_fmt gbrpf32le -compression zip16 -format float", "video"),
]
SEQUENCES = {"png", "dpx", "tif", "exr", "jpg", "tga", "sgi", "ppm"}
cases = [c for c in CASES if re.search(labelFilter, c.label)]

def make(index, case):
    folder = os.path.join(out, "%s-%d" % (index, case.frames))
    os.makedirs(folder)
    sequence = case.ext in SEQUENCES
    name = os.path.join(folder, "seq.%04d." + case.ext if sequence else "movie." + case.ext)
    source = ["-f", "lavfi", "-i", "testsrc2=size=%s:rate=24" % case.size]
    if case.takes == "both":
        source += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=%g" % (case.frames / 24.0)]
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + source + ["-frames:v", str(case.frames)] + case.encode.split()
                   + [name], check=True)
    if case.recompress:
        for frame in range(1, case.frames + 1):
            subprocess.run(["oiiotool", name % frame, "--compression", case.recompress, "-o", name % frame],
                           check=True, env=dict(os.environ, LC_ALL="C"))
    return (name % 1 if sequence else name), name, sequence

pin = ["taskset", "-c", cores]
CALLGRIND = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]

def oursCommand(case, fileName, frames=None):
    return [bench, fileName] + (["--audio", "1"] if case.takes == "both" else []) + \
        (["--frames", str(frames)] if frames else [])

def checkOurs(case, r):
    m = re.search(r"^(\d+) frames, 0 failed, ([0-9.e+-]+) s, [0-9.e+-]+ fps, ([0-9.e+-]+) s CPU.*opening ([0-9.e+-]+) s",
                  r.stdout)
    if r.returncode != 0 or not m or int(m.group(1)) != case.frames:
        sys.exit("%s: the reader failed: %s %s" % (case.label, r.stdout.strip(), r.stderr.strip()))
    return m

def ours(case, fileName):
    m = checkOurs(case, subprocess.run(pin + oursCommand(case, fileName), capture_output=True, text=True))
    return case.frames / float(m.group(2)), float(m.group(3)) / case.frames, float(m.group(4))

def ffmpegCommand(pattern, sequence, options, plain=False, frames=None):
    command = ["ffmpeg", "-hide_banner", "-nostats", "-benchmark"] + options + ["-i", pattern]
    return command + ([] if sequence or plain else ["-pix_fmt", "rgba"]) + \
        (["-frames:v", str(frames)] if frames else []) + ["-f", "null", "-"]

def ffmpeg(case, pattern, sequence, options, plain=False):
    r = subprocess.run(pin + ffmpegCommand(pattern, sequence, options, plain), capture_output=True, text=True,
                       check=True)
    m = re.search(r"utime=([0-9.]+)s stime=([0-9.]+)s rtime=([0-9.]+)s", r.stderr)
    return case.frames / float(m.group(3)), (float(m.group(1)) + float(m.group(2))) / case.frames

ONE_THREAD = ["-threads", "1", "-filter_threads", "1"]

# The floor's runs: the decode alone, with the RGBA images written, and with the pictures read too.
FLOORS = [("decode", []), ("writes", ["--write", "1"]), ("reads", ["--write", "1", "--read", "1"])]

def decodeFloor(case, fileName, options):
    r = subprocess.run(pin + [floorBench, fileName] + options, capture_output=True, text=True)
    m = re.search(r"^(\d+) frames, ([0-9.e+-]+) s, [0-9.e+-]+ fps, ([0-9.e+-]+) s CPU", r.stdout)
    if r.returncode != 0 or not m or int(m.group(1)) != case.frames:
        sys.exit("%s: the floor's decode failed: %s %s" % (case.label, r.stdout.strip(), r.stderr.strip()))
    return case.frames / float(m.group(2)), float(m.group(3)) / case.frames

def counted(command):
    r = subprocess.run(pin + CALLGRIND + command, capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", r.stderr)
    if not m:
        sys.exit("callgrind failed: %s %s" % (" ".join(command), r.stderr.strip()[-400:]))
    return int(m.group(1)), r

if instructions:
    # One file a case, read to frame 24 and to frame 48: the difference is the frames' own instructions.
    # The same file both times, so that an opening that reads as far as the file goes (a probe of a
    # stream without an index) counts the same in both, and longer than 48 frames, so that what the
    # reader and ffmpeg decode ahead of the last frame taken counts the same in both too.
    lengths = (24, 48)
    print("Cores %s (taskset), instructions under callgrind, frames %d to %d" % (cores, lengths[0] + 1, lengths[1]))
    print("%-32s %10s %10s %10s %10s %6s" % ("", "zyl", "ffmpeg", "plain", "1 thread", "ratio"))
    for index, case in enumerate(cases):
        counts = {"ours": [], "defaults": [], "plain": [], "one": []}
        fileName, pattern, sequence = make(index, case._replace(frames=lengths[1] + 48))
        for frames in lengths:
            count, r = counted(oursCommand(case, fileName, frames))
            checkOurs(case._replace(frames=frames), r)
            counts["ours"].append(count)
            counts["defaults"].append(counted(ffmpegCommand(pattern, sequence, [], False, frames))[0])
            counts["plain"].append(counted(ffmpegCommand(pattern, sequence, [], True, frames))[0])
            counts["one"].append(counted(ffmpegCommand(pattern, sequence, ONE_THREAD, False, frames))[0])
        perFrame = {k: (v[1] - v[0]) / float(lengths[1] - lengths[0]) / 1e6 for k, v in counts.items()}
        print("%-32s %10.2f %10.2f %10.2f %10.2f %6.2f" % (case.label, perFrame["ours"], perFrame["defaults"],
                                                         perFrame["plain"], perFrame["one"],
                                                         perFrame["ours"] / perFrame["one"]))
    print("Millions of instructions a frame (every thread), ours, ffmpeg's at its defaults (movies to RGBA), its")
    print("plain decode at its defaults and on one thread (to RGBA); the ratio is ours against ffmpeg's on one thread.")
    sys.exit(0)

files = [make(i, c) for i, c in enumerate(cases)]
results = [dict({"ours": [], "defaults": [], "plain": [], "one": []}, **{k: [] for k, _ in FLOORS}) for _ in cases]
load = os.getloadavg()[0]
for _ in range(runs):
    for case, (fileName, pattern, sequence), result in zip(cases, files, results):
        result["ours"].append(ours(case, fileName))
        result["defaults"].append(ffmpeg(case, pattern, sequence, []))
        if not sequence:
            result["plain"].append(ffmpeg(case, pattern, sequence, [], True))
        result["one"].append(ffmpeg(case, pattern, sequence, ONE_THREAD))
        if floor and not sequence and case.takes == "video":
            for key, options in FLOORS:
                result[key].append(decodeFloor(case, fileName, options))

def median(values, i):
    return statistics.median(v[i] for v in values)

print("Cores %s (taskset), %d runs, load average %.1f before and %.1f after, %d processors"
      % (cores, runs, load, os.getloadavg()[0], os.cpu_count() or 1))
print("%-32s %8s %8s %6s %8s %6s %8s %8s %8s %6s %8s" % ("", "zyl fps", "plain", "ratio", "to RGBA", "ratio",
                                                         "zyl CPU", "ffmpeg", "1 thread", "ratio", "zyl open"))
for case, result in zip(cases, results):
    fps = median(result["ours"], 0)
    # A sequence's plain decode is ffmpeg's decode at its defaults: to its own pixel format.
    plain = median(result["plain"] or result["defaults"], 0)
    rgba = "%8.1f %6.2f" % (median(result["defaults"], 0), fps / median(result["defaults"], 0)) \
        if result["plain"] else "%8s %6s" % ("-", "-")
    cpu, one = median(result["ours"], 1) * 1000, median(result["one"], 1) * 1000
    print("%-32s %8.1f %8.1f %6.2f %s %8.2f %8.2f %8.2f %6.2f %8.1f" % (case.label, fps, plain, fps / plain, rgba, cpu,
                                                                     median(result["defaults"], 1) * 1000, one,
                                                                     cpu / one, median(result["ours"], 2) * 1000))
print("fps: frames a second, ours against ffmpeg's plain decode at its defaults (-f null) and, for movies, its")
print("decode to RGBA at its defaults (-pix_fmt rgba). CPU: milliseconds of processor time a frame (user and system),")
print("ours, ffmpeg's at its defaults (movies to RGBA) and on one thread (-threads 1 -filter_threads 1, to RGBA); the")
print("last ratio is ours against ffmpeg's on one thread. zyl open: milliseconds from the reader's creation to its")
print("information, left out of the other figures as ffmpeg leaves out its own opening.")

floored = [(case, result) for case, result in zip(cases, results) if result["decode"]]
if floored:
    print()
    print("%-32s %8s %8s %8s %8s %8s" % ("", "plain", "decode", "+ writes", "+ reads", "zyl"))
    for case, result in floored:
        plain = median(result["plain"], 0)
        cells = [median(result[k], 0) / plain for k in ("decode", "writes", "reads", "ours")]
        cpu = [median(result[k], 1) * 1000 for k in ("plain", "decode", "writes", "reads", "ours")]
        print("%-32s %8.1f %8.2f %8.2f %8.2f %8.2f" % ((case.label, plain) + tuple(cells)))
        print("%-32s %8.2f %8.2f %8.2f %8.2f %8.2f" % (("  CPU a frame",) + tuple(cpu)))
    print("The floor: ffmpeg's plain decode in fps, and against it the same decode in zylAVDecodeFloorBench alone,")
    print("with each picture's RGBA image written on a second thread (+ writes), with the picture's planes read")
    print("there too (+ reads), and our reader; below each, milliseconds of processor time a frame. No conversion")
    print("that writes RGBA 8-bit images can go faster than + writes, nor one that reads its pictures than + reads.")
PYEOF
