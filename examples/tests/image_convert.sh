#!/bin/sh
# Builds the image_convert example as a project of its own, as its README section says, and
# converts a PPM file to PNG and back: the pixels come back unchanged. Then builds and runs zyl's
# own tool in that project.
#
#     image_convert.sh EXAMPLE_FOLDER WORK_FOLDER CMAKE JOBS [CMAKE_FLAGS...]
set -e
example=$1
work=$2
cmake=$3
jobs=$4
shift 4

# The program is built two folders below a folder that holds "bin" (but no resources), as a
# program of one's own may well be: it finds the resources through the "etc" link beside it.
build="$work/project/build"
mkdir -p "$work/bin" "$work/documents"
# Programs of an earlier run, perhaps from another layout, must not stand in for this build's.
rm -f "$build/image_convert" "$build/zyl/bin/zyl_test_pattern"
"$cmake" -S "$example" -B "$build" "$@" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$build" -j "$jobs" --target image_convert >"$work/build.log" || { cat "$work/build.log"; exit 1; }

unset ZYL_RESOURCE_PATH
export ZYL_DOCUMENTS_PATH="$work/documents"
cd "$work"
rm -f in.ppm out.png back.ppm documents/image_convert.log

# 3 x 2 pixels of 8-bit RGB, each of its own colour.
printf 'P6\n3 2\n255\n' >in.ppm
printf '\377\000\000\000\377\000\000\000\377\001\002\003\200\200\200\376\375\374' >>in.ppm

"$build/image_convert" in.ppm out.png
"$build/image_convert" out.png back.ppm
cmp in.ppm back.ppm
test -s documents/image_convert.log

# A failure is one line on standard output and the exit code 1.
if "$build/image_convert" missing.ppm out2.png >error.txt; then
    echo "a missing input was converted"
    exit 1
fi
grep -q '^ERROR: .*missing.ppm' error.txt || { cat error.txt; exit 1; }

# zyl's own tool, built by the project that adds zyl, lands beside zyl's "etc" link and finds its
# resources there.
"$cmake" --build "$build" -j "$jobs" --target zyl_test_pattern >"$work/build.log" || { cat "$work/build.log"; exit 1; }
rm -f tool.*.ppm
"$build/zyl/bin/zyl_test_pattern" tool.1.ppm -frame_count 2 -size "16 8" >tool.txt || { cat tool.txt; exit 1; }
test -s tool.1.ppm && test -s tool.2.ppm
echo "image_convert: built and run"
