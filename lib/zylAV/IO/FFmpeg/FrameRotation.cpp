/*
 * Reduces a stream's display matrix to a clockwise quarter turn, and applies such a turn by
 * copying each pixel to its computed place in a second image.
 */
#include <zylAV/IO/FFmpeg/FrameRotation.h>

#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

#include <zylAV/Image/Data.h>

#include <cmath>
#include <cstring>

namespace zyl::AV::IO::FFmpeg
{
int getRotation(const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* matrix = getLibrary().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
    {
        return 0;
    }
    int32_t values[9];
    std::memcpy(values, matrix, sizeof(values));
    // The matrix turns counterclockwise; ffmpeg rounds the angle to whole degrees and turns by
    // quarters within a degree of one.
    const double angle = getLibrary().av_display_rotation_get(values);
    if (std::isnan(angle))
    {
        return 0;
    }
    double theta = -std::round(angle);
    // Brings the clockwise angle into 0 to 359: a matrix that turns 90 degrees counterclockwise
    // gives -90, the floor is -1, and theta becomes 270.
    theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
    for (const int quarter : {90, 180, 270})
    {
        if (std::fabs(theta - quarter) < 1.0)
        {
            return quarter;
        }
    }
    return 0;
}

void rotate(const Image::Data& in, Image::Data& out, int rotation)
{
    const size_t w = in.getInfo().size.w;
    const size_t h = in.getInfo().size.h;
    const size_t outW = out.getInfo().size.w;
    const auto* source = reinterpret_cast<const uint32_t*>(in.getData());
    auto* destination = reinterpret_cast<uint32_t*>(out.getData());
    // The indexes below rely on these sizes, width and height swapped for a quarter turn; on a
    // mismatch the output is left as it was.
    if ((90 == rotation || 270 == rotation) ? (outW != h || out.getInfo().size.h != w)
                                            : (outW != w || out.getInfo().size.h != h))
    {
        return;
    }
    for (size_t y = 0; y < h; ++y)
    {
        const uint32_t* row = source + y * w;
        for (size_t x = 0; x < w; ++x)
        {
            uint32_t pixel = 0;
            std::memcpy(&pixel, row + x, sizeof(pixel));
            size_t index = y * w + x;
            switch (rotation)
            {
            case 90:
                // The left column becomes the top row, read from the bottom.
                index = x * outW + (h - 1 - y);
                break;
            case 180:
                index = (h - 1 - y) * w + (w - 1 - x);
                break;
            // The right column becomes the top row, read from the top: in a picture 3 wide and 2
            // high, the top right pixel (x 2, y 0) goes to (3 - 1 - 2) * 2 + 0 = 0.
            case 270:
                index = (w - 1 - x) * outW + y;
                break;
            // Without a turn, each pixel keeps its own index, so the picture is copied.
            default:
                break;
            }
            std::memcpy(destination + index, &pixel, sizeof(pixel));
        }
    }
}
} // namespace zyl::AV::IO::FFmpeg
