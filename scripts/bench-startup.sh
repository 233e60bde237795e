#!/bin/sh
# Measures the test-pattern tool's start-up against a floor: a bare C program that opens one hidden
# OpenGL 4.1 core context with GLFW and exits (scripts/glfw-floor.c, built here with cc). Prints the
# median of several runs of the floor, of `zyl_test_pattern -version` and of the time from exec to the
# tool's first progress line ("0%"), and the two ratios to the floor. All runs share one display.
#
#   sh scripts/bench-startup.sh [build folder] [runs]
# shellcheck source=scripts/bench-common.sh
. "$(dirname "$0")/bench-common.sh"
RUNS=${2:-9}
TOOL="$BUILD/bin/zyl_test_pattern"
need_built "$TOOL" "Build the tool first: make build"
make_out
# shellcheck disable=SC2046
cc -O2 -o "$OUT/glfw-floor" "$(dirname "$0")/glfw-floor.c" $(pkg-config --cflags --libs glfw3)

sh "$(dirname "$0")/with-display.sh" python3 - "$TOOL" "$OUT" "$RUNS" <<'PYEOF'
import statistics, subprocess, sys, time
tool, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def wall(cmd, code=0):
    start = time.monotonic()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if r.returncode != code:
        sys.exit("%s: exit code %d" % (" ".join(cmd), r.returncode))
    return time.monotonic() - start

def firstProgress():
    start = time.monotonic()
    p = subprocess.Popen([tool, "-frame_count", "10", out + "/startup.0001.ppm"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    first = None
    for line in p.stdout:
        if first is None and line.endswith("%\n"):
            first = time.monotonic() - start
    if p.wait() != 0 or first is None:
        sys.exit("the tool failed")
    return first

# "-version" ends with exit code 1, after every system has started.
# One untimed pass of each warms the file cache; the runs then alternate, so that a load that comes
# and goes on a shared machine falls on all three alike.
wall([out + "/glfw-floor"])
wall([tool, "-version"], 1)
firstProgress()
floor, version, progress = [], [], []
for _ in range(runs):
    floor.append(wall([out + "/glfw-floor"]))
    version.append(wall([tool, "-version"], 1))
    progress.append(firstProgress())
f, v, p = statistics.median(floor), statistics.median(version), statistics.median(progress)
print("%-28s %8s" % ("start-up (median of %d)" % runs, "s"))
print("%-28s %8.3f" % ("floor (bare GLFW context)", f))
print("%-28s %8.3f" % ("-version", v))
print("%-28s %8.3f" % ("exec to first \"0%\"", p))
print("%-28s %8.2f   (target 1.5)" % ("-version / floor", v / f))
print("%-28s %8.2f   (target 2.0)" % ("first \"0%\" / floor", p / f))
PYEOF
