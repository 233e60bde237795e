// The scaler's conversion of 10- and 12-bit planar 4:4:4 YUV to RGBA 8-bit, learnt from the scaler itself.
#pragma once

#include <zylAV/IO/FFmpeg/ScalerModel.h>

namespace zyl::AV::IO::FFmpeg
{
//! What FFmpeg's scaler makes of 10- and 12-bit planar 4:4:4 pictures, with alpha or without (ProRes
//! 4444, which FFmpeg's decoder gives as 12-bit), at their own size, with one colour setup, at a
//! fraction of its cost.
//!
//! The scaler converts these pictures at full precision, each pixel from its own chroma, in C, one
//! pixel at a time: each channel a sum of the levels, each times a weight, shifted down and
//! clipped. Its sum wraps past 31 bits for the brightest blues of video-range matrices, which
//! then come out black. The model learns that from the scaler's bytes, as ScalerModel does: it
//! converts pictures in which every luma level meets every level of V (U at its middle), every
//! luma level every level of U (V at its middle) and every level of U every level of V (for 12
//! bits every sixteenth of the second), the other planes at random, and noise. The form fitted to them: each
//! of red, green, blue and alpha is w_Y Y + w_U U + w_V V + w_A A + c in 32 bits (16-bit weights, levels
//! beyond the depth taken modulo it), shifted left by a wrap (where the scaler's sum passes 31 bits), then
//! right, clipped to 0-255; the weights and the constant are whole numbers within the bounds that the
//! unclipped bytes set. The model is checked against every byte of those pictures and is not made where any
//! differs. Learning costs about a tenth of a second, once a process for each format, width and setup.
class ScalerModel444
{
public:
    //! Whether a model is made for pictures of the format and size: 10- or 12-bit planar 4:4:4,
    //! with or without alpha, wide enough that the learning pictures keep a sane shape.
    static bool isCandidate(int format, int width, int height);

    //! Learns the scaler's conversion for pictures of the format and width; null where the model
    //! does not reproduce the reference exactly. Throws std::bad_alloc.
    static std::unique_ptr<const ScalerModel444> learn(int format, int width, const ScalerModel::Reference&);

    //! Converts the rows [y0, y1) of a picture of the model's format and width into the rows of an
    //! RGBA image, the first at rgba, rowByteCount apart.
    void convert(const AVFrame& picture, int y0, int y1, uint8_t* rgba, size_t rowByteCount) const;

    ScalerModel444(const ScalerModel444&) = delete;
    ScalerModel444& operator=(const ScalerModel444&) = delete;
    ~ScalerModel444();

private:
    ScalerModel444();

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::IO::FFmpeg
