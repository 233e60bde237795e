// A picture that a model of FFmpeg's scaler is learnt from.
#pragma once

struct AVFrame;

namespace zyl::AV::IO::FFmpeg
{
//! A picture of FFmpeg's own, in a pixel format of planar samples, allocated by it and freed with
//! it, whose samples are set one by one.
class LearningPicture
{
public:
    //! Throws std::bad_alloc.
    LearningPicture(int format, int w, int h);
    ~LearningPicture();

    LearningPicture(const LearningPicture&) = delete;
    LearningPicture& operator=(const LearningPicture&) = delete;

    //! Sets a sample of the plane: 8 bits a sample for a depth of 8, else 16.
    void set(int plane, int x, int y, int value, int depth);

    AVFrame* frame = nullptr;
};
} // namespace zyl::AV::IO::FFmpeg
