#!/bin/sh
# Builds every example, and zyl's own tool, in one project of their own that adds zyl as each
# example does (examples/tests/project), so that the libraries are compiled once for all.
#
#     build.sh PROJECT_FOLDER WORK_FOLDER CMAKE JOBS [CMAKE_FLAGS...]
set -e
project=$1
work=$2
cmake=$3
jobs=$4
shift 4
# `make test JOBS=N` bounds these compilers too.
if [ -n "$ZYL_EXAMPLE_JOBS" ] && [ "$ZYL_EXAMPLE_JOBS" -lt "$jobs" ]; then
    jobs=$ZYL_EXAMPLE_JOBS
fi

# The programs are built two folders below a folder that holds "bin" (but no resources), as a
# program of one's own may well be: each finds the resources through the "etc" link beside it.
build="$work/build"
mkdir -p "$work/bin"
# Programs of an earlier run, perhaps from another layout, must not stand in for this build's.
rm -f "$build/convert/image_convert" "$build/play/media_play" "$build/zyl/bin/zyl_test_pattern"
"$cmake" -S "$project" -B "$build" "$@" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$build" -j "$jobs" --target image_convert media_play zyl_test_pattern >"$work/build.log" ||
    { cat "$work/build.log"; exit 1; }
echo "examples: built"
