// The conversion of decoded pictures to the reader's RGBA images.
#pragma once

#include <cstddef>
#include <memory>

struct AVCodecParameters;
struct AVFrame;

namespace zyl::AV::Image
{
class Data;
class Image;
} // namespace zyl::AV::Image

namespace zyl::AV::IO::FFmpeg
{
//! Converts the decoded pictures of one video stream into RGBA 8-bit images, with the colour
//! matrix and range that each picture (else its stream) is tagged with. Each row comes out as the
//! scaler's conversion on one thread makes it, byte for byte: the rows of a picture are shared out
//! between the scaler's threads, the calling thread among them, or, where a model of the scaler
//! gives its bytes quicker (ScalerModel.h), between fewer threads of the converter's own (one for
//! every four of the scaler's: the model's work is light beside the decoder's). The scaler is
//! made again only when the pictures change size or pixel format. Used from one thread at a time.
//!
//! A picture can also be converted on a thread of the converter's own (start, then finish), so
//! that the caller goes on feeding the decoder meanwhile: a decoder's threads that wait for their
//! next packet while the thread that feeds them converts leave cores idle.
class Convert
{
public:
    //! threadCount: how many threads of the scaler share each picture (a quarter as many where
    //! a model of the scaler converts it); 0 lets FFmpeg choose by the processors.
    explicit Convert(size_t threadCount);
    ~Convert();

    Convert(const Convert&) = delete;
    Convert& operator=(const Convert&) = delete;

    //! Makes the scaler for the stream's own pictures, at its size. False when it cannot be made,
    //! also for a stream whose pictures FFmpeg could not find while probing: it has no pixel
    //! format, on which the scaler aborts instead of failing.
    bool open(const AVCodecParameters& stream);

    //! Converts the picture into the image, an RGBA 8-bit one at alignment 1, scaled to the
    //! image's size where the picture's own differs. False when the scaler cannot be made for
    //! the picture or fails on it (the picture is then best dropped). Throws std::bad_alloc
    //! when FFmpeg has no memory for its records.
    bool convert(const AVFrame& picture, const AVCodecParameters& stream, Image::Data& image);

    //! Starts converting the picture into the image on the converter's thread, once the picture
    //! started before is finished. Holds a reference to the picture's buffers, so that the caller
    //! may hand its frame back to the decoder; the stream must stay until the picture is finished.
    //! Throws std::bad_alloc when FFmpeg has no memory for the reference.
    void start(const AVFrame& picture, const AVCodecParameters& stream,
               const std::shared_ptr<Image::Image>& image);

    //! Whether a picture was started and not finished yet.
    bool isStarted() const;

    //! Whether the picture started is converted, so that finish() would not wait.
    bool isDone() const;

    //! Waits for the picture started last and lets go of it: its image, or null when it could not
    //! be converted (or none was started). Throws what the conversion threw (std::bad_alloc).
    std::shared_ptr<Image::Image> finish();

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::IO::FFmpeg
