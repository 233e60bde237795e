#!/bin/sh
# Installs every Debian 12 package that building, running and testing zyl needs.
# Quick when everything is already there: apt-get runs only for what is missing.
set -e

PACKAGES="g++ cmake make ninja-build pkg-config git
libglfw3-dev libfreetype-dev libopencolorio-dev libopenexr-dev libimath-dev
libpng-dev libjpeg62-turbo-dev libtiff-dev
libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
librtaudio-dev libasound2-dev libglm-dev picojson-dev python3-glad
libgtest-dev libgmock-dev libbenchmark-dev
xvfb xauth libgl1-mesa-dri fonts-dejavu-core
clang libclang-rt-14-dev
imagemagick openimageio-tools time ffmpeg acl
python3-pyopencolorio python3-tinyobjloader"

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
