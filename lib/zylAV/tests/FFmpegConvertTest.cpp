#include <zylAV/IO/FFmpeg/FFmpegConvert.h>
#include <zylAV/Image/Image.h>

#include <gmock/gmock.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zyl;
using namespace zyl::AV;

namespace
{
struct FrameDeleter
{
    void operator()(AVFrame* value) const { av_frame_free(&value); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

//! A picture of noise within the format's depth, so that every row differs from the next and a
//! row converted twice, or by the wrong slice, shows.
Frame makePicture(AVPixelFormat format, int w, int h, unsigned seed)
{
    Frame out(av_frame_alloc());
    out->format = format;
    out->width = w;
    out->height = h;
    EXPECT_EQ(0, av_frame_get_buffer(out.get(), 0));
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const int depth = desc->comp[0].depth;
    std::mt19937 random(seed);
    for (int plane = 0; plane < 4 && out->data[plane]; ++plane)
    {
        const int rows = plane > 0 && plane < 3 && !(desc->flags & AV_PIX_FMT_FLAG_RGB)
                             ? AV_CEIL_RSHIFT(h, desc->log2_chroma_h)
                             : h;
        for (int y = 0; y < rows; ++y)
        {
            uint8_t* row = out->data[plane] + y * out->linesize[plane];
            if (depth > 8)
            {
                for (int x = 0; x < out->linesize[plane] / 2; ++x)
                {
                    const uint16_t value = static_cast<uint16_t>(random() & ((1U << depth) - 1));
                    std::memcpy(row + 2 * x, &value, 2);
                }
            }
            else
            {
                for (int x = 0; x < out->linesize[plane]; ++x)
                    row[x] = static_cast<uint8_t>(random());
            }
        }
    }
    return out;
}

//! What a plain conversion on one thread makes of the picture, as the reader converted every
//! picture before the rows were shared out: a scaler from sws_getContext, one sws_scale call into
//! a padded buffer, the rows copied out.
std::vector<uint8_t> convertAlone(const AVFrame& picture, int w, int h, int colorSpace, int range)
{
    SwsContext* context =
        sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format), w, h,
                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    EXPECT_TRUE(context);
    if (colorSpace != AVCOL_SPC_UNSPECIFIED)
    {
        const int* coefficients = sws_getCoefficients(colorSpace);
        sws_setColorspaceDetails(context, coefficients, AVCOL_RANGE_JPEG == range ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
    }
    Frame padded(av_frame_alloc());
    padded->format = AV_PIX_FMT_RGBA;
    padded->width = w;
    padded->height = h;
    EXPECT_EQ(0, av_frame_get_buffer(padded.get(), 0));
    sws_scale(context, picture.data, picture.linesize, 0, picture.height, padded->data, padded->linesize);
    sws_freeContext(context);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * w * 4, padded->data[0] + y * padded->linesize[0],
                    static_cast<size_t>(w) * 4);
    return out;
}

struct ConvertCase
{
    const char* name;
    AVPixelFormat format;
    int w;
    int h;
    int colorSpace;
    int range;
};

class FFmpegConvert : public ::testing::TestWithParam<ConvertCase>
{
};

// Shared out between threads (or not), every row comes out as the conversion on one thread makes
// it: rows whose width is a whole number of the scaler's groups are written in place, others
// through the padded buffer; heights that the threads do not divide evenly, and pictures of fewer
// rows than threads, still give every row once.
TEST_P(FFmpegConvert, EveryRowAsOneThreadConvertsIt)
{
    const ConvertCase& c = GetParam();
    const Frame picture = makePicture(c.format, c.w, c.h, 1);
    picture->colorspace = static_cast<AVColorSpace>(c.colorSpace);
    picture->color_range = static_cast<AVColorRange>(c.range);
    AVCodecParameters* stream = avcodec_parameters_alloc();
    stream->width = c.w;
    stream->height = c.h;
    stream->format = c.format;
    const std::vector<uint8_t> expected = convertAlone(*picture, c.w, c.h, c.colorSpace, c.range);
    for (const size_t threads : {1, 3, 4, 16})
    {
        SCOPED_TRACE(threads);
        IO::FFmpeg::Convert convert(threads);
        ASSERT_TRUE(convert.open(*stream));
        // The same converter twice: a scaler kept from the first picture changes nothing.
        for (int i = 0; i < 2; ++i)
        {
            auto image = Image::Image::create(
                Image::Info(static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h), Image::Type::RGBA_U8));
            ASSERT_TRUE(convert.convert(*picture, *stream, *image));
            ASSERT_EQ(expected.size(), image->getDataByteCount());
            EXPECT_EQ(0, std::memcmp(expected.data(), image->getData(), expected.size()));
        }
    }
    avcodec_parameters_free(&stream);
}

INSTANTIATE_TEST_SUITE_P(
    FFmpeg, FFmpegConvert,
    ::testing::Values(
        ConvertCase{"YUV420HD", AV_PIX_FMT_YUV420P, 1920, 1080, AVCOL_SPC_UNSPECIFIED,
                    AVCOL_RANGE_UNSPECIFIED},
        ConvertCase{"YUV420HDTagged709", AV_PIX_FMT_YUV420P, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        ConvertCase{"YUV422Ten", AV_PIX_FMT_YUV422P10LE, 1280, 720, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        ConvertCase{"YUV420TenFullRange", AV_PIX_FMT_YUV420P10LE, 640, 362, AVCOL_SPC_BT2020_NCL,
                    AVCOL_RANGE_JPEG},
        ConvertCase{"YUV420NotWholeGroups", AV_PIX_FMT_YUV420P, 1000, 562, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        ConvertCase{"YUV420FullRangeNotWholeGroups", AV_PIX_FMT_YUV420P, 1016, 562, AVCOL_SPC_BT709,
                    AVCOL_RANGE_JPEG},
        ConvertCase{"YUV422NotWholeGroups", AV_PIX_FMT_YUV422P, 1000, 562, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        ConvertCase{"YUV422TenNotWholeGroups", AV_PIX_FMT_YUV422P10LE, 1000, 562, AVCOL_SPC_BT709,
                    AVCOL_RANGE_MPEG},
        ConvertCase{"YUV420OddSize", AV_PIX_FMT_YUV420P, 721, 487, AVCOL_SPC_UNSPECIFIED,
                    AVCOL_RANGE_UNSPECIFIED},
        ConvertCase{"YUVJ420", AV_PIX_FMT_YUVJ420P, 320, 240, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
        ConvertCase{"NV12", AV_PIX_FMT_NV12, 352, 288, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG},
        ConvertCase{"YUV444", AV_PIX_FMT_YUV444P, 400, 300, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG},
        ConvertCase{"YUVA444Twelve", AV_PIX_FMT_YUVA444P12LE, 1920, 1080, AVCOL_SPC_UNSPECIFIED,
                    AVCOL_RANGE_UNSPECIFIED},
        ConvertCase{"YUVA444TenOddSize", AV_PIX_FMT_YUVA444P10LE, 1001, 563, AVCOL_SPC_BT709,
                    AVCOL_RANGE_MPEG},
        ConvertCase{"YUV444TwelveFullRange", AV_PIX_FMT_YUV444P12LE, 1000, 562, AVCOL_SPC_BT709,
                    AVCOL_RANGE_JPEG},
        ConvertCase{"RGB24", AV_PIX_FMT_RGB24, 100, 75, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
        ConvertCase{"Gray", AV_PIX_FMT_GRAY8, 64, 3, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
        ConvertCase{"FewerRowsThanThreads", AV_PIX_FMT_YUV420P, 48, 2, AVCOL_SPC_UNSPECIFIED,
                    AVCOL_RANGE_UNSPECIFIED},
        ConvertCase{"OnePixel", AV_PIX_FMT_YUV444P, 1, 1, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED}),
    [](const auto& info) { return std::string(info.param.name); });

// Converted on the converter's own thread while the caller lets go of its frame (a decoder reuses
// it for the next picture) and of the image, each picture comes out as converting it on the
// caller's thread makes it; one that cannot be converted gives no image.
TEST(FFmpegConvertChange, PicturesConvertedOnTheConvertersThread)
{
    AVCodecParameters* stream = avcodec_parameters_alloc();
    stream->width = 1280;
    stream->height = 720;
    stream->format = AV_PIX_FMT_YUV422P10LE;
    const Image::Info info(1280, 720, Image::Type::RGBA_U8);
    {
        IO::FFmpeg::Convert convert(0);
        ASSERT_TRUE(convert.open(*stream));
        EXPECT_FALSE(convert.isStarted());
        EXPECT_EQ(nullptr, convert.finish());
        for (unsigned seed = 5; seed < 8; ++seed)
        {
            SCOPED_TRACE(seed);
            Frame picture = makePicture(AV_PIX_FMT_YUV422P10LE, 1280, 720, seed);
            const std::vector<uint8_t> expected =
                convertAlone(*picture, 1280, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
            auto image = Image::Image::create(info);
            convert.start(*picture, *stream, image);
            EXPECT_TRUE(convert.isStarted());
            picture.reset();
            image.reset();
            const auto converted = convert.finish();
            EXPECT_FALSE(convert.isStarted());
            EXPECT_TRUE(convert.isDone());
            ASSERT_TRUE(converted);
            EXPECT_EQ(0, std::memcmp(expected.data(), converted->getData(), expected.size()));
        }
        Frame unknown = makePicture(AV_PIX_FMT_YUV420P, 64, 64, 9);
        unknown->format = AV_PIX_FMT_NB;
        convert.start(*unknown, *stream, Image::Image::create(info));
        EXPECT_EQ(nullptr, convert.finish());
        // A picture started and never finished goes with the converter.
        Frame last = makePicture(AV_PIX_FMT_YUV422P10LE, 1280, 720, 10);
        convert.start(*last, *stream, Image::Image::create(info));
    }
    avcodec_parameters_free(&stream);
}

// A picture of another size or pixel format than the one before (a stream that changes
// resolution) gets a new scaler, and is scaled to the image's size: the image is filled whole, as
// by a conversion made for that picture alone.
TEST(FFmpegConvertChange, PicturesThatChangeSizeOrFormat)
{
    AVCodecParameters* stream = avcodec_parameters_alloc();
    stream->width = 320;
    stream->height = 180;
    stream->format = AV_PIX_FMT_YUV420P;
    IO::FFmpeg::Convert convert(4);
    ASSERT_TRUE(convert.open(*stream));
    struct Step
    {
        AVPixelFormat format;
        int w;
        int h;
    };
    unsigned seed = 2;
    for (const Step& step : {Step{AV_PIX_FMT_YUV420P, 320, 180}, Step{AV_PIX_FMT_YUV420P, 640, 360},
                             Step{AV_PIX_FMT_YUV422P10LE, 640, 360}, Step{AV_PIX_FMT_YUV420P, 320, 180}})
    {
        SCOPED_TRACE(std::to_string(step.w) + "x" + std::to_string(step.h));
        const Frame picture = makePicture(step.format, step.w, step.h, seed++);
        auto image = Image::Image::create(Image::Info(320, 180, Image::Type::RGBA_U8));
        ASSERT_TRUE(convert.convert(*picture, *stream, *image));
        const std::vector<uint8_t> expected =
            convertAlone(*picture, 320, 180, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED);
        EXPECT_EQ(0, std::memcmp(expected.data(), image->getData(), expected.size()));
    }

    // A stream whose pictures FFmpeg could not find while probing has no pixel format.
    stream->format = AV_PIX_FMT_NONE;
    IO::FFmpeg::Convert none(4);
    EXPECT_FALSE(none.open(*stream));
    avcodec_parameters_free(&stream);
}
} // namespace
