#!/bin/sh
# Plays a sequence of PNG files that ImageMagick writes, forward and backward, and a movie that
# ffmpeg makes of them, with the media_play example, which build.sh has built as a program of
# one's own; every third frame is written, and each must hold the pixels of its input frame. Then
# makes thumbnails of the folder, with the program's resources and without them.
#
#     media_play.sh WORK_FOLDER (the one given to build.sh)
set -e
build=$1/build
work=$1/media_play
rm -rf "$work"
mkdir -p "$work/documents" "$work/media/folder"
unset ZYL_RESOURCE_PATH
export ZYL_DOCUMENTS_PATH="$work/documents"
cd "$work"
play="$build/play/media_play"

# Seven frames of 40 x 20 pixels, each of its own colour, with a white pixel at the top left
# that shows the rows' order. The expected pixels are ImageMagick's own PPM files of them.
for i in 1 2 3 4 5 6 7; do
    convert -size 40x20 "xc:rgb($((i * 30)),$((200 - i * 20)),$((i * 7)))" -fill white -draw 'point 0,0' \
        -set colorspace sRGB "PNG24:media/seq.000$i.png"
    convert "media/seq.000$i.png" -set colorspace sRGB "ppm:expected.$i.ppm"
done
# A lossless movie of them, 24 frames a second.
ffmpeg -v error -framerate 24 -i media/seq.%04d.png -c:v ffv1 -pix_fmt bgr0 media/movie.mkv

# check OUTPUT_NAME FRAME...: the output files, numbered from 1, hold those input frames, and no
# more files were written.
check() {
    name=$1
    shift
    n=1
    for frame in "$@"; do
        cmp "expected.$frame.ppm" "$name.000$n.ppm" || { echo "$name.000$n.ppm is not frame $frame"; exit 1; }
        n=$((n + 1))
    done
    if [ -e "$name.000$n.ppm" ]; then
        echo "$name: more than $# files"
        exit 1
    fi
}
"$play" play media/seq.0003.png forward.0001.ppm 3
check forward 1 4 7
"$play" play media/seq.0001.png reverse.0001.ppm 3 -reverse
check reverse 7 4 1
"$play" play media/movie.mkv movie.0001.ppm 3
check movie 1 4 7
# The same movie with its times starting 1.5 s in, as transport streams and cut movies start:
# position 0 is still its first picture.
ffmpeg -v error -framerate 24 -i media/seq.%04d.png -c:v ffv1 -pix_fmt bgr0 -output_ts_offset 1.5 late.mkv
"$play" play late.mkv late.0001.ppm 3
check late 1 4 7
# A run that writes nothing fails: an AVI cut inside its first picture promises seven.
ffmpeg -v error -framerate 24 -i media/seq.%04d.png -c:v ffv1 -pix_fmt bgr0 cut.avi
head -c $(($(grep -obUa movi cut.avi | head -1 | cut -d: -f1) + 10)) cut.avi >nothing.avi
if "$play" play nothing.avi nothing.0001.ppm 3 >nothing.txt; then
    echo "a run that wrote nothing ended with 0"
    exit 1
fi
grep -q "nothing.avi: no frame was written" nothing.txt || { cat nothing.txt; exit 1; }

# Thumbnails of a folder: the sequence is one entry, a folder none, and a file that no plugin
# reads names the reason.
convert -size 10x40 xc:red -set colorspace sRGB PNG24:media/tall.png
echo notes >media/notes.txt
# A movie whose pictures start four seconds after its sound, which a reader of both streams
# decodes far ahead of the first picture.
ffmpeg -v error -f lavfi -i sine=sample_rate=48000:duration=6 -itsoffset 4 -f lavfi \
    -i testsrc=size=64x32:rate=25:duration=2 -map 1:v -map 0:a -c:v mpeg4 -c:a aac media/late.mp4
"$play" thumbnails media 16 16 av_image_type_rgba_u8 >thumbnails.txt
cat >expected.txt <<END
late.mp4: 16x8 av_image_type_rgba_u8
movie.mkv: 16x8 av_image_type_rgba_u8
notes.txt: media/notes.txt: The file cannot be read.
seq.0001-0007.png: 16x8 av_image_type_rgba_u8
tall.png: 4x16 av_image_type_rgba_u8
END
diff expected.txt thumbnails.txt

# Without its resources (a copy of the program in a folder without them) every thumbnail still
# ends, with the reason, and the program ends.
mkdir -p bare/bin
cp "$play" bare/bin/media_play
timeout 120 bare/bin/media_play thumbnails media 16 16 >bare.txt || { echo "no end without resources"; exit 1; }
test "$(grep -c 'zylAVImageConvertVertex.glsl: Cannot open file' bare.txt)" -eq 4 || { cat bare.txt; exit 1; }
echo "media_play: run"
