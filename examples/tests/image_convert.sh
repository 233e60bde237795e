#!/bin/sh
# Converts a PPM file to PNG and back with the image_convert example, which build.sh has built
# as a program of one's own: the pixels come back unchanged. Then runs zyl's own tool, built by
# the same project.
#
#     image_convert.sh WORK_FOLDER (the one given to build.sh)
set -e
build=$1/build
work=$1/image_convert
mkdir -p "$work/documents"

unset ZYL_RESOURCE_PATH
export ZYL_DOCUMENTS_PATH="$work/documents"
cd "$work"
rm -f in.ppm out.png back.ppm documents/image_convert.log

# 3 x 2 pixels of 8-bit RGB, each of its own colour.
printf 'P6\n3 2\n255\n' >in.ppm
printf '\377\000\000\000\377\000\000\000\377\001\002\003\200\200\200\376\375\374' >>in.ppm

"$build/convert/image_convert" in.ppm out.png
"$build/convert/image_convert" out.png back.ppm
cmp in.ppm back.ppm
test -s documents/image_convert.log

# A failure is one line on standard output and the exit code 1.
if "$build/convert/image_convert" missing.ppm out2.png >error.txt; then
    echo "a missing input was converted"
    exit 1
fi
grep -q '^ERROR: .*missing.ppm' error.txt || { cat error.txt; exit 1; }

# zyl's own tool, built by the project that adds zyl, lands beside zyl's "etc" link and finds its
# resources there.
rm -f tool.*.ppm
"$build/zyl/bin/zyl_test_pattern" tool.1.ppm -frame_count 2 -size "16 8" >tool.txt || { cat tool.txt; exit 1; }
test -s tool.1.ppm && test -s tool.2.ppm
echo "image_convert: run"
