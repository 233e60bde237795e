#!/bin/sh
# Runs every fuzz target of a fuzz build (ZYL_FUZZ=ON): each starts from the seeds our
# writers make and from its files in lib/zylAV/fuzz/corpus/, and stops after RUNS
# inputs or SECONDS seconds, PARALLEL targets at a time. Fails when any target reports
# a crash, a hang, a leak, running out of memory or a sanitizer error; the input that
# did it is left in BUILD/fuzz-artifacts/<Format>/.
#
#   scripts/fuzz.sh BUILD RUNS SECONDS PARALLEL [Format...]
#
# Inputs that reach new code are kept in BUILD/fuzz-work/<Format>/ only for the run:
# every run starts from the same corpus with the same random seed.
set -e

if [ "$1" = "--one" ]; then
    format=$2
    work="$FUZZ_BUILD/fuzz-work/$format"
    artifacts="$FUZZ_BUILD/fuzz-artifacts/$format"
    log="$FUZZ_BUILD/fuzz-work/$format.log"
    mkdir -p "$work" "$artifacts" "$FUZZ_BUILD/fuzz-seeds/$format"
    corpus="$FUZZ_ROOT/lib/zylAV/fuzz/corpus/$format"
    [ -d "$corpus" ] || corpus=""
    # A smaller quarantine than ASan's 256 MB still catches a use after free within one
    # input, and keeps each target's memory at a few hundred MB instead of near a GB.
    # An image reader allocates at most an image of 256 MB for a file of any size
    # (imageByteCountUnchecked), and more only for a file that holds that much: one
    # allocation above 320 MB, or 1 GB in all, is a length believed beyond the input's few
    # kilobytes. FFmpeg's decoders size their frames from the stream within limits of their own.
    malloc_limit=320
    rss_limit=1024
    if [ "$format" = FFmpeg ]; then
        malloc_limit=2048
        rss_limit=2048
    fi
    # shellcheck disable=SC2086
    if ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$FUZZ_BUILD/bin/${format}Fuzz" -seed=1 -runs="$FUZZ_RUNS" -max_total_time="$FUZZ_SECONDS" \
        -timeout=10 -rss_limit_mb=$rss_limit -malloc_limit_mb=$malloc_limit -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$work" "$FUZZ_BUILD/fuzz-seeds/$format" $corpus >"$log" 2>&1; then
        echo "$format: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs, no faults"
    else
        cat "$log"
        echo "$format: FAILED (the input is in $artifacts/)"
        exit 1
    fi
    exit 0
fi

FUZZ_BUILD=$(cd "${1:-build-fuzz}" && pwd)
FUZZ_RUNS=${2:-20000}
FUZZ_SECONDS=${3:-30}
parallel=${4:-4}
FUZZ_ROOT=$(cd "$(dirname "$0")/.." && pwd)
export FUZZ_BUILD FUZZ_RUNS FUZZ_SECONDS FUZZ_ROOT
[ $# -gt 4 ] && shift 4 || set --

if [ $# -eq 0 ]; then
    for target in "$FUZZ_BUILD"/bin/*Fuzz; do
        set -- "$@" "$(basename "$target" Fuzz)"
    done
fi

rm -rf "$FUZZ_BUILD/fuzz-seeds" "$FUZZ_BUILD/fuzz-work" "$FUZZ_BUILD/fuzz-artifacts"
"$FUZZ_BUILD/bin/zylFuzzSeeds" "$FUZZ_BUILD/fuzz-seeds"

printf '%s\n' "$@" | xargs -P "$parallel" -n 1 sh "$0" --one
