/*
 * Allocates a frame and its sample buffers through FFmpeg, writes single samples into it by plane
 * and position, and frees it with the object.
 */
#include <zylAV/IO/FFmpeg/LearningPicture.h>

#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

extern "C"
{
#include <libavutil/frame.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace zyl::AV::IO::FFmpeg
{
LearningPicture::LearningPicture(int format, int w, int h)
{
    frame = getLibrary().av_frame_alloc();
    if (!frame)
    {
        throw std::bad_alloc();
    }
    frame->format = format;
    frame->width = w;
    frame->height = h;
    if (getLibrary().av_frame_get_buffer(frame, 0) < 0)
    {
        // The destructor does not run when the constructor throws, so the frame is freed here.
        getLibrary().av_frame_free(&frame);
        throw std::bad_alloc();
    }
}

LearningPicture::~LearningPicture()
{
    getLibrary().av_frame_free(&frame);
}

void LearningPicture::set(int plane, int x, int y, int value, int depth)
{
    uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
    if (depth > 8)
    {
        const uint16_t v = static_cast<uint16_t>(value);
        // x counts samples, so it is doubled to give a byte offset; the value is stored in native
        // byte order.
        std::memcpy(row + 2 * x, &v, 2);
    }
    else
    {
        row[x] = static_cast<uint8_t>(value);
    }
}
} // namespace zyl::AV::IO::FFmpeg
