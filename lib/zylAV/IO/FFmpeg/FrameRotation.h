// The turning of a movie's pictures as its display matrix asks.
#pragma once

#include <cstdint>

struct AVStream;

namespace zyl::AV::Image
{
class Data;
}

namespace zyl::AV::IO::FFmpeg
{
//! How far a stream's display matrix turns its pictures clockwise: 0, 90, 180 or 270 degrees, as
//! ffmpeg turns them by default. A matrix of another angle, or none, turns nothing.
int getRotation(const AVStream*);

//! Turns an RGBA 8-bit picture (rows top to bottom, alignment 1) clockwise into another, whose size
//! is that of the turned picture.
void rotate(const Image::Data& in, Image::Data& out, int rotation);
} // namespace zyl::AV::IO::FFmpeg
