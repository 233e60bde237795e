// The scaler's conversion of planar YUV to RGBA 8-bit, learnt from the scaler itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVFrame;

namespace zyl::AV::IO::FFmpeg
{
//! What FFmpeg's scaler makes of the pictures of one planar YUV format and width at their own
//! size, with one colour setup, at a fraction of its cost (10-bit 4:2:2 goes through its general
//! scaler, with filters for a conversion at the same size, and a per-pixel table writer). 10- and
//! 12-bit 4:4:4, which the scaler converts at full precision, is modelled by ScalerModel444, which
//! this one holds.
//!
//! The scaler's bytes are not computed from a guess at its arithmetic: they are learnt from the
//! scaler when the model is made, by converting pictures that hold a luma level of every 8-bit
//! index beside every level of U and every level of V. The form that is fitted to them: each level rounded to
//! an 8-bit index; each channel the luma index's value on a line plus the chroma's offsets, whole multiples
//! of one step whose number lies on a line of the chroma index (U and V adding up for green), clipped to
//! 0-255; one chroma sample for a pixel pair (and for 4:2:0 a pair of rows). The model is then checked
//! against the scaler on every learning pixel and on a picture of every luma level beside chroma noise, at
//! the same width, and is not made at all where any byte differs (the scaler then does the work). Learning
//! costs some tens of milliseconds, once a process for each format, width and colour setup.
class ScalerModel
{
public:
    //! Converts a picture as the reader's scaler would, at its size, into RGBA rows at alignment
    //! 1. False when it cannot.
    using Reference = std::function<bool(const AVFrame& picture, std::vector<uint8_t>& rgba)>;

    //! Whether a model is made for pictures of the format and size: 8-bit planar 4:2:0 and 4:2:2
    //! (also full range; DNxHD, MJPEG, H.264) of an even height and 10-bit planar 4:2:2 (ProRes,
    //! DNxHR, FFV1, ...), of an even
    //! width (the scaler interpolates chroma for odd ones) and wide enough that the learning
    //! pictures stay small; 10- and 12-bit planar 4:4:4 with alpha or without (ProRes 4444), of
    //! any size as wide (ScalerModel444.h).
    static bool isCandidate(int format, int width, int height);

    //! Whether the model converts quicker than the scaler (on one thread).
    bool isQuickerThanScaler() const;

    //! Whether the model's numbers were fitted to 16-bit lanes, for its quickest code (where the
    //! CPU has AVX2).
    bool isIn16BitLanes() const;

    //! Learns the scaler's conversion for pictures of the format and width; null where the
    //! model does not reproduce the reference exactly. Throws std::bad_alloc.
    static std::shared_ptr<const ScalerModel> learn(int format, int width, const Reference&);

    //! Converts the rows [y0, y1) of a picture of the model's format and width into the rows of
    //! an RGBA image, the first at rgba, rowByteCount apart. Sample values beyond the format's
    //! depth are taken modulo it.
    void convert(const AVFrame& picture, int y0, int y1, uint8_t* rgba, size_t rowByteCount) const;

    ScalerModel(const ScalerModel&) = delete;
    ScalerModel& operator=(const ScalerModel&) = delete;
    ~ScalerModel();

private:
    ScalerModel();

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::IO::FFmpeg
