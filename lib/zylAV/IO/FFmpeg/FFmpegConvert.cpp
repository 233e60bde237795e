#include <zylAV/IO/FFmpeg/FFmpegConvert.h>

#include <zylAV/IO/FFmpeg/FFmpegCompat.h>
#include <zylAV/IO/FFmpeg/RowThreads.h>
#include <zylAV/IO/FFmpeg/ScalerModel.h>

#include <zylAV/Image/Image.h>

extern "C"
{
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <tuple>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
//! A colour tag as the number the file holds. Decoders and demuxers copy the file's byte into
//! the enum unchecked (MPEG-2's sequence display extension, Matroska's Colour element), so the
//! field may hold a value that the enum has not; loading it as the enum would be undefined.
template <typename T> int getColorTag(const T& value)
{
    static_assert(sizeof(T) == sizeof(int), "FFmpeg's colour enums are int-sized");
    int out = 0;
    std::memcpy(&out, &value, sizeof(out));
    return out;
}

//! Whether a colour space names a matrix that the scaler has coefficients for.
bool hasCoefficients(int value)
{
    switch (value)
    {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return true;
    default:
        break;
    }
    return false;
}

//! Converts a picture with the colour matrix and range that it is tagged with (else its stream),
//! as ffmpeg's own decode does. Left to itself the scaler takes BT.601, and video range for every
//! YUV format but the "j" ones, which gets the colours of nearly every HD movie wrong. What
//! neither tags keeps the scaler's choice, so that untagged movies look as they always have and an
//! untagged "j" format stays full range. A scaler with threads hands the details on to each of
//! its slices.
void setColorDetails(SwsContext* context, const AVFrame& frame, const AVCodecParameters& parameters)
{
    int* inverseTable = nullptr;
    int fullRange = 0;
    int* table = nullptr;
    int rgbFullRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (getLibrary().sws_getColorspaceDetails(context, &inverseTable, &fullRange, &table, &rgbFullRange,
                                              &brightness, &contrast, &saturation) < 0)
    {
        return;
    }
    // A matrix that names nothing the scaler knows keeps the scaler's choice, as does a range
    // that is neither of the two.
    const int frameSpace = getColorTag(frame.colorspace);
    const int space = frameSpace != AVCOL_SPC_UNSPECIFIED ? frameSpace : getColorTag(parameters.color_space);
    const int frameRange = getColorTag(frame.color_range);
    const int range =
        frameRange != AVCOL_RANGE_UNSPECIFIED ? frameRange : getColorTag(parameters.color_range);
    const int* coefficients = hasCoefficients(space) ? getLibrary().sws_getCoefficients(space) : inverseTable;
    if (AVCOL_RANGE_MPEG == range || AVCOL_RANGE_JPEG == range)
    {
        fullRange = AVCOL_RANGE_JPEG == range ? 1 : 0;
    }
    // The images are RGB, which is full range.
    getLibrary().sws_setColorspaceDetails(context, coefficients, fullRange, coefficients, 1, brightness,
                                          contrast, saturation);
}

//! The image's memory lent to the scaler, which takes only frames that own a buffer; the image
//! keeps it.
void keepBuffer(void*, uint8_t*) {}

struct Size
{
    int w = 0;
    int h = 0;
    bool operator==(const Size& other) const { return w == other.w && h == other.h; }
};

//! A scaler as sws_getContext makes it, with threads: the same conversion of every row. Null when
//! it cannot be made.
SwsContext* makeScaler(const Size& pictureSize, int pictureFormat, const Size& size, int threadCount)
{
    SwsContext* context = getLibrary().sws_alloc_context();
    if (!context)
    {
        throw std::bad_alloc();
    }
    const auto set = [context](const char* name, int64_t value)
    { return getLibrary().av_opt_set_int(context, name, value, 0) >= 0; };
    if (!set("srcw", pictureSize.w) || !set("srch", pictureSize.h) || !set("src_format", pictureFormat) ||
        !set("dstw", size.w) || !set("dsth", size.h) || !set("dst_format", AV_PIX_FMT_RGBA) ||
        !set("sws_flags", SWS_BILINEAR) || !set("threads", threadCount) ||
        getLibrary().sws_init_context(context, nullptr, nullptr) < 0)
    {
        getLibrary().sws_freeContext(context);
        return nullptr;
    }
    return context;
}

//! What a scaler converts with: its pixel format and width, and its colour details.
struct Setup
{
    int format = AV_PIX_FMT_NONE;
    int width = 0;
    int inverseTable[4] = {};
    int fullRange = 0;
    int table[4] = {};
    int rgbFullRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;

    auto tie() const
    {
        return std::tie(format, width, inverseTable[0], inverseTable[1], inverseTable[2], inverseTable[3],
                        fullRange, table[0], table[1], table[2], table[3], rgbFullRange, brightness, contrast,
                        saturation);
    }
    bool operator<(const Setup& other) const { return tie() < other.tie(); }
    bool operator==(const Setup& other) const { return tie() == other.tie(); }
};

bool getSetup(SwsContext* context, int format, int width, Setup& out)
{
    int* inverseTable = nullptr;
    int* table = nullptr;
    out.format = format;
    out.width = width;
    if (getLibrary().sws_getColorspaceDetails(context, &inverseTable, &out.fullRange, &table,
                                              &out.rgbFullRange, &out.brightness, &out.contrast,
                                              &out.saturation) < 0)
    {
        return false;
    }
    std::copy(inverseTable, inverseTable + 4, out.inverseTable);
    std::copy(table, table + 4, out.table);
    return true;
}

//! The scaler's own conversion of a picture at its size on one thread, with the setup's colour
//! details: what a model is learnt from.
bool convertAsScaler(const Setup& setup, const AVFrame& picture, std::vector<uint8_t>& rgba)
{
    const Size size{picture.width, picture.height};
    SwsContext* context = makeScaler(size, picture.format, size, 1);
    if (!context)
    {
        return false;
    }
    getLibrary().sws_setColorspaceDetails(context, setup.inverseTable, setup.fullRange, setup.table,
                                          setup.rgbFullRange, setup.brightness, setup.contrast,
                                          setup.saturation);
    AVFrame* target = getLibrary().av_frame_alloc();
    if (!target)
    {
        getLibrary().sws_freeContext(context);
        throw std::bad_alloc();
    }
    target->format = AV_PIX_FMT_RGBA;
    target->width = size.w;
    target->height = size.h;
    bool out = getLibrary().av_frame_get_buffer(target, 0) >= 0 &&
               getLibrary().sws_scale_frame(context, target, &picture) >= 0;
    getLibrary().sws_freeContext(context);
    if (out)
    {
        const size_t rowByteCount = static_cast<size_t>(size.w) * 4;
        rgba.resize(rowByteCount * size.h);
        for (int y = 0; y < size.h; ++y)
        {
            std::memcpy(rgba.data() + y * rowByteCount, target->data[0] + y * target->linesize[0],
                        rowByteCount);
        }
    }
    getLibrary().av_frame_free(&target);
    return out;
}

//! The threads that share a picture's rows where a model converts it, the converter's own among
//! them, for a converter whose scaler has the thread count given (0: one a processor). A model
//! converts a picture in a tenth or less of the decoder's time for it, so one thread for every four
//! of the decoder's keeps up with them; more would take their cores from the decoder's threads (as
//! many as the processors and one more) and wake on each picture for a slice of it.
size_t getModelThreadCount(size_t threadCount)
{
    const size_t processors = threadCount > 0 ? threadCount : RowThreads::getProcessorCount();
    return std::max<size_t>(1, processors / 4);
}

//! The models learnt in this process, by setup; null for a setup that no model reproduces, so
//! that it is not learnt again.
std::shared_ptr<const ScalerModel> getModel(const Setup& setup)
{
    static std::mutex mutex;
    static std::map<Setup, std::shared_ptr<const ScalerModel>> models;
    std::lock_guard<std::mutex> lock(mutex);
    const auto i = models.find(setup);
    if (i != models.end())
    {
        return i->second;
    }
    auto model = ScalerModel::learn(setup.format, setup.width,
                                    [&setup](const AVFrame& picture, std::vector<uint8_t>& rgba)
                                    { return convertAsScaler(setup, picture, rgba); });
    models[setup] = model;
    return model;
}
} // namespace

struct Convert::Private
{
    int threadCount = 1;

    //! The scaler and the pictures it was made for.
    SwsContext* context = nullptr;
    Size source;
    int sourceFormat = AV_PIX_FMT_NONE;
    Size target;

    //! The same scaler on one thread, for the padded buffer (below); made when first needed.
    SwsContext* alone = nullptr;

    //! The target of rows that the scaler cannot write in place (below), with padding after
    //! every row; made for the target size.
    AVFrame* padded = nullptr;

    //! Lends the image's pixels to the scaler.
    AVFrame* lent = nullptr;

    //! The model of the scaler's conversion for the last setup, where there is one, and the
    //! threads that share its rows.
    Setup setup;
    std::shared_ptr<const ScalerModel> model;
    std::unique_ptr<RowThreads> rowThreads;

    //! The picture that the converter's thread converts: a reference to the decoder's buffers,
    //! and what it goes into. The caller writes it only while no picture is started, and reads
    //! it once the picture is done; the thread meanwhile has it, and the scalers, to itself.
    struct Job
    {
        AVFrame* picture = nullptr;
        const AVCodecParameters* stream = nullptr;
        std::shared_ptr<Image::Image> image;
        bool converted = false;
        std::exception_ptr error;
    };
    Job job;
    bool started = false;
    //! Under the mutex.
    bool queued = false;
    bool done = false;
    bool stopping = false;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;

    bool prepare(const Size& pictureSize, int pictureFormat, const Size& size);
    void freeScalers();
    void release();
    void run(Convert&);
};

Convert::Convert(size_t threadCount) : _p(new Private)
{
    _p->threadCount = static_cast<int>(std::min(threadCount, size_t(std::numeric_limits<int>::max())));
}

Convert::~Convert()
{
    Private& p = *_p;
    if (p.thread.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            p.stopping = true;
        }
        p.cv.notify_all();
        p.thread.join();
    }
    if (p.job.picture)
    {
        getLibrary().av_frame_free(&p.job.picture);
    }
    p.release();
}

void Convert::Private::release()
{
    freeScalers();
    if (padded)
    {
        getLibrary().av_frame_free(&padded);
    }
    if (lent)
    {
        getLibrary().av_frame_free(&lent);
    }
}

void Convert::Private::freeScalers()
{
    for (SwsContext** scaler : {&context, &alone})
    {
        if (*scaler)
        {
            getLibrary().sws_freeContext(*scaler);
            *scaler = nullptr;
        }
    }
}

bool Convert::open(const AVCodecParameters& stream)
{
    const Size size{stream.width, stream.height};
    return _p->prepare(size, stream.format, size);
}

bool Convert::Private::prepare(const Size& pictureSize, int pictureFormat, const Size& size)
{
    if (context && pictureSize == source && pictureFormat == sourceFormat && size == target)
    {
        return true;
    }
    freeScalers();
    if (getLibrary().sws_isSupportedInput(static_cast<AVPixelFormat>(pictureFormat)) <= 0)
    {
        return false;
    }
    context = makeScaler(pictureSize, pictureFormat, size, threadCount);
    if (!context)
    {
        return false;
    }
    source = pictureSize;
    sourceFormat = pictureFormat;
    if (!(size == target) && padded)
    {
        getLibrary().av_frame_free(&padded);
    }
    target = size;
    return true;
}

bool Convert::convert(const AVFrame& picture, const AVCodecParameters& stream, Image::Data& image)
{
    Private& p = *_p;
    const Image::Info& info = image.getInfo();
    if (!p.prepare(Size{picture.width, picture.height}, picture.format, Size{info.size.w, info.size.h}))
    {
        return false;
    }
    setColorDetails(p.context, picture, stream);

    // The scaler's vector code writes whole groups of pixels, past the end of a row that ends
    // inside one: into the next row, which another thread may have converted already, or past the
    // image. Rows of whole groups of 16 pixels, aligned as that code wants them, are converted
    // straight into the image; the copy would cost a tenth of the time of an HD picture. Others
    // go through FFmpeg's own padded buffer, from which the image is copied.
    const size_t rowByteCount = static_cast<size_t>(info.size.w) * 4;
    const bool inPlace = 0 == info.size.w % 16 && 0 == reinterpret_cast<uintptr_t>(image.getData()) % 16;

    // Where a model of the scaler's conversion gives its bytes (no scaling, a format it knows),
    // the model converts, on threads of its own: for the formats it converts quicker, and for
    // those that the scaler's threads would convert through the padded buffer.
    Setup setup;
    if (Size{picture.width, picture.height} == Size{info.size.w, info.size.h} &&
        ScalerModel::isCandidate(picture.format, picture.width, picture.height) &&
        getSetup(p.context, picture.format, picture.width, setup))
    {
        if (!(setup == p.setup))
        {
            p.setup = setup;
            p.model = getModel(setup);
        }
        if (p.model && (!inPlace || p.model->isQuickerThanScaler()))
        {
            if (!p.rowThreads)
            {
                p.rowThreads =
                    std::make_unique<RowThreads>(getModelThreadCount(static_cast<size_t>(p.threadCount)));
            }
            const ScalerModel& model = *p.model;
            p.rowThreads->run(picture.height,
                              [&](int first, int end) {
                                  model.convert(picture, first, end,
                                                image.getData(static_cast<uint16_t>(first)), rowByteCount);
                              });
            return true;
        }
    }

    // Into the padded buffer the scaler's threads do not write each row as one thread does (in
    // its 8-bit YUV code, rows that start black, and others from run to run): one thread writes
    // it.
    SwsContext* context = p.context;
    if (!inPlace && p.threadCount != 1)
    {
        if (!p.alone)
        {
            p.alone = makeScaler(p.source, p.sourceFormat, p.target, 1);
            if (!p.alone)
            {
                return false;
            }
        }
        setColorDetails(p.alone, picture, stream);
        context = p.alone;
    }

    if (!p.lent)
    {
        p.lent = getLibrary().av_frame_alloc();
        if (!p.lent)
        {
            throw std::bad_alloc();
        }
    }
    AVFrame* target = p.lent;
    if (inPlace)
    {
        target->buf[0] =
            getLibrary().av_buffer_create(image.getData(), image.getDataByteCount(), keepBuffer, nullptr, 0);
        if (!target->buf[0])
        {
            throw std::bad_alloc();
        }
        target->data[0] = image.getData();
        target->linesize[0] = static_cast<int>(rowByteCount);
        target->format = AV_PIX_FMT_RGBA;
        target->width = info.size.w;
        target->height = info.size.h;
    }
    else
    {
        if (!p.padded)
        {
            p.padded = getLibrary().av_frame_alloc();
            if (!p.padded)
            {
                throw std::bad_alloc();
            }
            p.padded->format = AV_PIX_FMT_RGBA;
            p.padded->width = info.size.w;
            p.padded->height = info.size.h;
            if (getLibrary().av_frame_get_buffer(p.padded, 0) < 0)
            {
                getLibrary().av_frame_free(&p.padded);
                throw std::bad_alloc();
            }
        }
        target = p.padded;
    }
    const int r = getLibrary().sws_scale_frame(context, target, &picture);
    if (inPlace)
    {
        getLibrary().av_frame_unref(target);
    }
    if (r < 0)
    {
        return false;
    }
    if (!inPlace)
    {
        const size_t lineSize = static_cast<size_t>(p.padded->linesize[0]);
        for (uint16_t y = 0; y < info.size.h; ++y)
        {
            std::memcpy(image.getData(y), p.padded->data[0] + y * lineSize, rowByteCount);
        }
    }
    return true;
}

void Convert::start(const AVFrame& picture, const AVCodecParameters& stream,
                    const std::shared_ptr<Image::Image>& image)
{
    Private& p = *_p;
    if (p.started)
    {
        finish();
    }
    if (!p.job.picture)
    {
        p.job.picture = getLibrary().av_frame_alloc();
        if (!p.job.picture)
        {
            throw std::bad_alloc();
        }
    }
    if (getLibrary().av_frame_ref(p.job.picture, &picture) < 0)
    {
        throw std::bad_alloc();
    }
    if (!p.thread.joinable())
    {
        p.thread = std::thread([this] { _p->run(*this); });
    }
    p.job.stream = &stream;
    p.job.image = image;
    p.job.converted = false;
    p.job.error = nullptr;
    p.started = true;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.queued = true;
        p.done = false;
    }
    p.cv.notify_all();
}

bool Convert::isStarted() const
{
    return _p->started;
}

bool Convert::isDone() const
{
    const Private& p = *_p;
    if (!p.started)
    {
        return true;
    }
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.done;
}

std::shared_ptr<Image::Image> Convert::finish()
{
    Private& p = *_p;
    if (!p.started)
    {
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        p.cv.wait(lock, [&p] { return p.done; });
    }
    p.started = false;
    getLibrary().av_frame_unref(p.job.picture);
    std::shared_ptr<Image::Image> out;
    std::swap(out, p.job.image);
    if (p.job.error)
    {
        std::exception_ptr error;
        std::swap(error, p.job.error);
        std::rethrow_exception(error);
    }
    return p.job.converted ? out : nullptr;
}

void Convert::Private::run(Convert& convert)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (true)
    {
        cv.wait(lock, [this] { return stopping || queued; });
        if (stopping)
        {
            break;
        }
        queued = false;
        lock.unlock();
        bool converted = false;
        std::exception_ptr error;
        try
        {
            converted = convert.convert(*job.picture, *job.stream, *job.image);
        }
        catch (...)
        {
            error = std::current_exception();
        }
        lock.lock();
        job.converted = converted;
        job.error = error;
        done = true;
        cv.notify_all();
    }
}
} // namespace zyl::AV::IO::FFmpeg
