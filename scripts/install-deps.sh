#!/bin/sh
# Installs the Debian 12 packages that zyl needs: with --run only those that building and running
# the tool need (`make run`), else those and the ones that only the tests, benchmarks and fuzz
# targets need (`make test`). Quick when everything is already there: apt-get runs only for what
# is missing.
#
#     sh scripts/install-deps.sh [--run]
set -e

# Building and running.
RUN_PACKAGES="g++ cmake make ninja-build pkg-config git
libglfw3-dev libfreetype-dev libopencolorio-dev libopenexr-dev libimath-dev
libpng-dev zlib1g-dev libjpeg62-turbo-dev libtiff-dev libdeflate-dev
libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
librtaudio-dev libasound2-dev libpulse-dev libglm-dev picojson-dev python3-glad
xvfb xauth libgl1-mesa-dri fonts-dejavu-core"

# The tests, benchmarks and fuzz targets only: the frameworks, the fuzzing compiler, the
# programs and codec bindings that write and read the test files, and the sound server (with
# ALSA's plugin for it) that the audio tests start for themselves.
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev
clang libclang-rt-14-dev
imagemagick openimageio-tools time ffmpeg acl
python3-pyopencolorio python3-tinyobjloader locales
pulseaudio libasound2-plugins"

case "$1" in
--run) PACKAGES=$RUN_PACKAGES ;;
"") PACKAGES="$RUN_PACKAGES $TEST_PACKAGES" ;;
*)
    echo "usage: sh scripts/install-deps.sh [--run]" >&2
    exit 2
    ;;
esac

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    # shellcheck disable=SC2086
    $SUDO apt-get install -y --no-install-recommends $missing
fi
