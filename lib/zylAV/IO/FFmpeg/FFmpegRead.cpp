#include <zylAV/IO/FFmpeg/FFmpegRead.h>

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FFmpeg/FFmpegCompat.h>
#include <zylAV/IO/FFmpeg/FFmpegConvert.h>
#include <zylAV/IO/FormatUtil.h>

#include <zylAV/Audio/Data.h>
#include <zylAV/Image/Image.h>

#include <zylCore/FileSystem.h>
#include <zylCore/LogSystem.h>
#include <zylCore/StringFormat.h>
#include <zylCore/Timer.h>

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
const std::string logPrefix = "zylAV::IO::FFmpeg::Read";

//! How far, in seconds of the stream, a queue may run ahead of its maximum while the
//! other stream is still to deliver. Beyond it a file whose tracks end at different
//! times would otherwise be decoded into memory to its end.
const int64_t queueAheadSeconds = 2;

//! How many failed reads in a row end the reading: a demuxer that cannot get past the damage
//! that it reports gives the same error again and again.
const int readFailuresMax = 16;

[[noreturn]] void throwFFmpegError(const std::string& fileName, int code)
{
    throw Core::FileSystem::Error(Core::String::Format("{0}: {1}").arg(fileName).arg(getErrorString(code)));
}

//! One over the speed: the time base in which positions are counted.
AVRational getFrameTimeBase(const Core::Time::Speed& speed)
{
    return AVRational{speed.den, speed.num};
}

//! The most channels an audio block can describe.
const int channelCountMax = std::numeric_limits<uint8_t>::max();

//! The type of the published blocks. Unsigned 8-bit samples, as old WAV and AVI
//! files hold them, become signed ones: the same values moved down by 128.
Audio::Type getPublishedType(AVSampleFormat value)
{
    switch (value)
    {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        return Audio::Type::S8;
    default:
        break;
    }
    return toAudioType(value);
}

bool isUnsigned(AVSampleFormat value)
{
    return AV_SAMPLE_FMT_U8 == value || AV_SAMPLE_FMT_U8P == value;
}

//! The presentation time of a decoded frame. Some demuxers leave the packets
//! without one; the decoder's best guess keeps such frames in order instead of
//! giving them all an unusable position.
int64_t getTimestamp(const AVFrame* value)
{
    return value->pts != AV_NOPTS_VALUE ? value->pts : value->best_effort_timestamp;
}

//! Sends the packet (null drains the decoder) and hands every frame that the decoder
//! gives back to the callback: 0 once the decoder wants more input, else FFmpeg's error
//! code (also the end of the stream after draining).
int decodePacket(AVCodecContext* context, AVPacket* packet, AVFrame* frame,
                 const std::function<void()>& onFrame)
{
    const auto receive = [&]
    {
        while (true)
        {
            const int r = getLibrary().avcodec_receive_frame(context, frame);
            if (AVERROR(EAGAIN) == r)
            {
                return 0;
            }
            if (r < 0)
            {
                return r;
            }
            onFrame();
        }
    };
    int r = getLibrary().avcodec_send_packet(context, packet);
    if (AVERROR(EAGAIN) == r)
    {
        // Frames are left over from a packet whose decoding failed half-way: taken first,
        // they make room for this one.
        r = receive();
        if (r < 0)
        {
            return r;
        }
        r = getLibrary().avcodec_send_packet(context, packet);
    }
    if (r < 0)
    {
        return r;
    }
    return receive();
}

//! The time of a packet: its presentation time, else its decoding time, else none.
int64_t getPacketTime(const AVPacket* value)
{
    return value->pts != AV_NOPTS_VALUE ? value->pts : value->dts;
}

bool isPlanar(AVSampleFormat value)
{
    return 0 != getLibrary().av_sample_fmt_is_planar(value);
}

//! The position after another one; the last of all has none after it.
int64_t getNext(int64_t value)
{
    return value < std::numeric_limits<int64_t>::max() ? value + 1 : value;
}

//! Converts between the times of the streams and the positions, which count frames of the
//! reader's speed from an origin: the time of the video stream's first picture, whose own
//! position is that time rounded to the frames. Where the first picture lies between two
//! frames of the grid and the times are rounded (about half a frame after zero in milliseconds),
//! rounding each time alone would give two pictures one position and others none; counted from
//! the first picture, consecutive pictures get consecutive positions, and a stream that starts
//! on the grid keeps the positions of its times. Times from the file may be anything: where the
//! distance to the origin does not fit, the time is rounded alone.
struct FrameGrid
{
    AVRational frameTimeBase{1, 1};
    AVRational originTimeBase{1, 1};
    int64_t origin = 0;
    int64_t originPosition = 0;

    int64_t toPosition(int64_t time, const AVRational& timeBase) const
    {
        const int64_t start = getLibrary().av_rescale_q(origin, originTimeBase, timeBase);
        int64_t distance = 0;
        int64_t out = 0;
        if (start != AV_NOPTS_VALUE && !__builtin_sub_overflow(time, start, &distance))
        {
            const int64_t frames = getLibrary().av_rescale_q(distance, timeBase, frameTimeBase);
            if (frames != AV_NOPTS_VALUE && !__builtin_add_overflow(originPosition, frames, &out))
            {
                return out;
            }
        }
        return getLibrary().av_rescale_q(time, timeBase, frameTimeBase);
    }

    int64_t toTime(int64_t position, const AVRational& timeBase) const
    {
        const int64_t start = getLibrary().av_rescale_q(origin, originTimeBase, timeBase);
        int64_t frames = 0;
        int64_t out = 0;
        if (start != AV_NOPTS_VALUE && !__builtin_sub_overflow(position, originPosition, &frames))
        {
            const int64_t distance = getLibrary().av_rescale_q(frames, frameTimeBase, timeBase);
            if (distance != AV_NOPTS_VALUE && !__builtin_add_overflow(start, distance, &out))
            {
                return out;
            }
        }
        return getLibrary().av_rescale_q(position, frameTimeBase, timeBase);
    }
};

//! How far before a target a file of sound alone is seeked, at least: most decoders build each
//! block on the ones before it (an MP3 frame's bit reservoir, the overlap of AAC's transform),
//! so the first blocks decoded after the demuxer's landing differ from ffmpeg's decode of the
//! whole file. Those are decoded and dropped.
const AVRational soundPreroll{1, 4};

//! Whether the blocks of a sound codec stand alone: PCM and ADPCM, whose WAV demuxer also
//! times the block it lands on from the header's byte rate, so that landing elsewhere would
//! move the sound.
bool hasIndependentBlocks(AVCodecID value)
{
    return value >= AV_CODEC_ID_FIRST_AUDIO && value < AV_CODEC_ID_AMR_NB;
}
} // namespace

struct Read::Private
{
    Options options;
    VideoInfo videoInfo;
    AudioInfo audioInfo;
    Core::Time::Speed speed;
    std::promise<Info> infoPromise;
    std::condition_variable queueCV;
    int64_t seekFrame = Core::Frame::invalid;
    // Under the reader's mutex: a file that could not be opened has finished queues for good.
    bool openFailed = false;
    std::thread thread;
    std::atomic<bool> running{false};

    AVFormatContext* avFormatContext = nullptr;
    int avVideoStream = -1;
    int avAudioStream = -1;
    std::map<int, AVCodecParameters*> avCodecParameters;
    std::map<int, AVCodecContext*> avCodecContext;
    AVFrame* avFrame = nullptr;
    std::unique_ptr<Convert> convert;
    AVPacket* avPacket = nullptr;

    //! Positions of the stream times. Set when the file is opened.
    FrameGrid grid;

    //! The sample count of the last decoded audio block, which tells how many blocks
    //! make a second. Used by the worker thread only.
    size_t audioBlockSampleCount = 0;

    //! The position of the last decoded picture, and that of the last video packet with a time,
    //! both since the last seek. Used by the worker thread only.
    int64_t videoPosition = Core::Frame::invalid;
    int64_t videoPacketPosition = Core::Frame::invalid;

    //! The time, in the audio stream's time base, of the last sound frame that had one
    //! (AV_NOPTS_VALUE for none since the last seek), and the samples decoded from it on:
    //! a frame without a time follows them. Used by the worker thread only.
    int64_t audioAnchor = AV_NOPTS_VALUE;
    int64_t audioAnchorSampleCount = 0;

    //! While a seek waits for its first picture: the target that the picture may not lie
    //! past, else Frame::invalid; and whether the landing is refused, for a picture past the
    //! target or for sound that could not all be held. Used by the worker thread only.
    int64_t landingTarget = Core::Frame::invalid;
    bool landingRefused = false;

    //! The sound at or after the target decoded while the first picture is awaited: it is
    //! queued once that picture shows the landing is kept, and dropped when the seek is
    //! made again, so that none of it reaches the consumer twice. Beyond its bound no more
    //! is held, and the landing cannot be kept. Used by the worker thread only.
    std::vector<std::shared_ptr<Audio::Data>> heldSound;
    bool heldSoundCut = false;

    //! Where the demuxer seek landed: the time of the first video packet after it, else
    //! Frame::invalid. Used by the worker thread only.
    int64_t landing = Core::Frame::invalid;

    //! The queues' pop counts when the last seek was taken (or at the opening) and after the
    //! reader last dropped from them: a queue whose count is still that has not been taken
    //! from. Read and written under the base's mutex.
    size_t videoPopCount = 0;
    size_t audioPopCount = 0;

    //! The decoder errors already logged, by stream index, so that a damaged stream gives one
    //! line per kind of damage. Used by the worker thread only.
    std::set<std::pair<int, int>> loggedErrors;
};

Read::Read() : _p(new Private) {}

Read::~Read() {}

void Read::_finish()
{
    {
        // Under the mutex, so that the thread cannot miss the wake-up between its test
        // and its wait.
        std::lock_guard<std::mutex> lock(_mutex);
        _p->running = false;
    }
    _p->queueCV.notify_one();
    if (_p->thread.joinable())
    {
        _p->thread.join();
    }
}

std::shared_ptr<Read> Read::create(const Core::FileSystem::FileInfo& fileInfo, const ReadOptions& readOptions,
                                   const Options& options,
                                   const std::shared_ptr<Core::TextSystem>& textSystem,
                                   const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                                   const std::shared_ptr<Core::LogSystem>& logSystem)
{
    auto out = _own(new Read);
    out->_init(fileInfo, readOptions, options, textSystem, resourceSystem, logSystem);
    return out;
}

void Read::_init(const Core::FileSystem::FileInfo& fileInfo, const ReadOptions& readOptions,
                 const Options& options, const std::shared_ptr<Core::TextSystem>& textSystem,
                 const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                 const std::shared_ptr<Core::LogSystem>& logSystem)
{
    IRead::_init(fileInfo, readOptions, textSystem, resourceSystem, logSystem);
    _p->options = options;
    // A consumer's pop wakes the thread at once: a one-picture queue would otherwise be
    // refilled only once the thread's wait runs out.
    _videoQueue.setRoomCV(&_p->queueCV);
    _audioQueue.setRoomCV(&_p->queueCV);
    _p->running = true;
    _p->thread = std::thread([this] { _run(); });
}

bool Read::isRunning() const
{
    return _p->running;
}

std::future<Info> Read::getInfo()
{
    return _p->infoPromise.get_future();
}

void Read::seek(int64_t position, Direction)
{
    {
        // The queues stop being finished at once: a user that looks right after the
        // seek must not take the end of the old position for the end of the new one.
        std::lock_guard<std::mutex> lock(_mutex);
        if (_p->openFailed)
        {
            return;
        }
        _videoQueue.clearFrames();
        _videoQueue.setFinished(false);
        _audioQueue.clearFrames();
        _audioQueue.setFinished(false);
        _p->seekFrame = position;
    }
    _p->queueCV.notify_one();
}

void Read::_run()
{
    Private& p = *_p;
    const std::string fileName = _fileInfo.getFileName(Core::Frame::invalid, true);
    bool opened = false;
    try
    {
        p.infoPromise.set_value(_open(fileName));
        opened = true;
    }
    catch (const std::exception& e)
    {
        // The reason goes to whoever asks for the information, as the still-image readers
        // give it: an empty Info could not be told from a file that opened. Nothing will come,
        // so a client that waits for the queues sees them end.
        {
            std::lock_guard<std::mutex> lock(_mutex);
            p.openFailed = true;
            _videoQueue.setFinished(true);
            _audioQueue.setFinished(true);
        }
        // Logged before it is handed over: from then on the client's thread may copy and
        // free the exception's text.
        if (_logSystem)
        {
            _logSystem->log(logPrefix, e.what(), Core::LogLevel::Error);
        }
        try
        {
            p.infoPromise.set_exception(std::current_exception());
        }
        catch (const std::future_error&)
        {
        }
    }

    while (opened && p.running)
    {
        int64_t seekTarget = Core::Frame::invalid;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            if (!p.queueCV.wait_for(lock, Core::Time::getTime(Core::Time::TimerValue::VeryFast),
                                    [this] { return !_p->running || _hasWork(); }))
            {
                continue;
            }
            if (!p.running)
            {
                break;
            }
            if (p.seekFrame != Core::Frame::invalid)
            {
                seekTarget = p.seekFrame;
                p.seekFrame = Core::Frame::invalid;
                _videoQueue.setFinished(false);
                _videoQueue.clearFrames();
                _audioQueue.setFinished(false);
                _audioQueue.clearFrames();
                p.videoPopCount = _videoQueue.getPopCount();
                p.audioPopCount = _audioQueue.getPopCount();
            }
        }
        try
        {
            if (Core::Frame::invalid == seekTarget || _seek(seekTarget))
            {
                _readPacket();
            }
        }
        catch (const std::exception& e)
        {
            // Only allocations throw here; the stream ends as after a decoder error.
            if (_logSystem)
            {
                _logSystem->log(logPrefix, Core::String::Format("{0}: {1}").arg(fileName).arg(e.what()),
                                Core::LogLevel::Error);
            }
            _stopReading();
        }
    }

    _close();
    if (!opened)
    {
        // Nothing more will come from this reader.
        p.running = false;
    }
}

Info Read::_open(const std::string& fileName)
{
    Private& p = *_p;

    // A movie must not make FFmpeg open network resources (a playlist disguised as a
    // movie names them), so only files can be opened, also by the demuxers themselves.
    AVDictionary* openOptions = nullptr;
    getLibrary().av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
    int r = getLibrary().avformat_open_input(&p.avFormatContext, fileName.c_str(), nullptr, &openOptions);
    getLibrary().av_dict_free(&openOptions);
    if (r < 0)
    {
        throwFFmpegError(fileName, r);
    }
    r = getLibrary().avformat_find_stream_info(p.avFormatContext, nullptr);
    if (r < 0)
    {
        throwFFmpegError(fileName, r);
    }
    getLibrary().av_dump_format(p.avFormatContext, 0, fileName.c_str(), 0);

    for (unsigned int i = 0; i < p.avFormatContext->nb_streams; ++i)
    {
        const AVStream* stream = p.avFormatContext->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // A cover picture attached to a piece of music is one picture without a time, not the
        // movie: taken for the video stream it would give the sound a frame rate of its own,
        // and seeks in it would fail.
        if (AVMEDIA_TYPE_VIDEO == type && -1 == p.avVideoStream &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
        {
            p.avVideoStream = static_cast<int>(i);
        }
        if (AVMEDIA_TYPE_AUDIO == type && -1 == p.avAudioStream)
        {
            p.avAudioStream = static_cast<int>(i);
        }
    }
    if (-1 == p.avVideoStream && -1 == p.avAudioStream)
    {
        throwError(fileName, "error_no_streams", _textSystem);
    }

    Info info;
    info.fileName = _fileInfo.getPath().get();
    p.avFrame = getLibrary().av_frame_alloc();
    p.avPacket = getLibrary().av_packet_alloc();
    if (!p.avFrame || !p.avPacket)
    {
        throwFFmpegError(fileName, AVERROR(ENOMEM));
    }
    if (p.avVideoStream != -1)
    {
        _openVideo(fileName, info);
    }
    if (p.avAudioStream != -1)
    {
        _openAudio(fileName, info);
    }
    p.grid.frameTimeBase = getFrameTimeBase(p.speed);

    const AVDictionaryEntry* tag = nullptr;
    while ((tag = getLibrary().av_dict_get(p.avFormatContext->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
    {
        info.tags.setTag(tag->key, tag->value);
    }
    return info;
}

namespace
{
//! Makes the reader's own copy of a stream's parameters and opens a decoder on it.
AVCodecContext* openDecoder(const std::string& fileName, const AVCodec* codec, int index,
                            const AVStream* stream, std::map<int, AVCodecParameters*>& parametersMap,
                            std::map<int, AVCodecContext*>& contextMap, const Options* videoOptions)
{
    AVCodecParameters* parameters = getLibrary().avcodec_parameters_alloc();
    if (!parameters)
    {
        throwFFmpegError(fileName, AVERROR(ENOMEM));
    }
    parametersMap[index] = parameters;
    int r = getLibrary().avcodec_parameters_copy(parameters, stream->codecpar);
    if (r < 0)
    {
        throwFFmpegError(fileName, r);
    }
    AVCodecContext* context = getLibrary().avcodec_alloc_context3(codec);
    if (!context)
    {
        throwFFmpegError(fileName, AVERROR(ENOMEM));
    }
    contextMap[index] = context;
    r = getLibrary().avcodec_parameters_to_context(context, parameters);
    if (r < 0)
    {
        throwFFmpegError(fileName, r);
    }
    if (videoOptions)
    {
        context->thread_count =
            static_cast<int>(std::min(videoOptions->threadCount, size_t(std::numeric_limits<int>::max())));
        // Frame threads where the codec has them (ffmpeg's own default): slice threads
        // alone leave one core to a stream of one slice a picture, as most encoders write.
        // The pictures and their times are the same, so seeks land as before.
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    r = getLibrary().avcodec_open2(context, codec, nullptr);
    if (r < 0)
    {
        throwFFmpegError(fileName, r);
    }
    return context;
}
} // namespace

void Read::_openVideo(const std::string& fileName, Info& info)
{
    Private& p = *_p;
    const AVStream* stream = p.avFormatContext->streams[p.avVideoStream];
    const AVCodec* codec = getLibrary().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
    {
        throwError(fileName, "error_no_video_codecs", _textSystem);
    }
    // A size that the image model cannot hold is refused before the decoder allocates
    // anything for it.
    const int w = stream->codecpar->width;
    const int h = stream->codecpar->height;
    if (w <= 0 || h <= 0 || static_cast<uint64_t>(w) > imageSizeMax ||
        static_cast<uint64_t>(h) > imageSizeMax)
    {
        throwError(fileName, "error_unsupported_video_format", _textSystem);
    }
    openDecoder(fileName, codec, p.avVideoStream, stream, p.avCodecParameters, p.avCodecContext, &p.options);
    const AVCodecParameters* parameters = p.avCodecParameters[p.avVideoStream];

    p.convert = std::make_unique<Convert>(p.options.threadCount);
    if (!p.convert->open(*parameters))
    {
        throwError(fileName, "error_unsupported_video_format", _textSystem);
    }

    Image::Info imageInfo(static_cast<uint16_t>(parameters->width), static_cast<uint16_t>(parameters->height),
                          Image::Type::RGBA_U8);

    // A rate that FFmpeg could not tell would make every position unusable.
    AVRational rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
    {
        const Core::Time::Speed defaultSpeed;
        rate = AVRational{defaultSpeed.num, defaultSpeed.den};
    }
    const AVRational frameTimeBase{rate.den, rate.num};
    int64_t frameCount = 0;
    if (stream->duration != AV_NOPTS_VALUE)
    {
        frameCount = getLibrary().av_rescale_q(stream->duration, stream->time_base, frameTimeBase);
    }
    else if (p.avFormatContext->duration != AV_NOPTS_VALUE)
    {
        frameCount = getLibrary().av_rescale_q(p.avFormatContext->duration, AV_TIME_BASE_Q, frameTimeBase);
    }
    p.speed = Core::Time::Speed(rate.num, rate.den);
    if (stream->start_time != AV_NOPTS_VALUE)
    {
        p.grid.originTimeBase = stream->time_base;
        p.grid.origin = stream->start_time;
        p.grid.originPosition =
            getLibrary().av_rescale_q(stream->start_time, stream->time_base, frameTimeBase);
    }

    p.videoInfo.info = imageInfo;
    p.videoInfo.speed = p.speed;
    p.videoInfo.sequence = Core::Frame::Sequence();
    p.videoInfo.sequence.ranges.push_back(Core::Range::Range<int64_t>(1, frameCount));
    p.videoInfo.codec = codec->long_name ? codec->long_name : std::string();
    info.video.push_back(p.videoInfo);
}

void Read::_openAudio(const std::string& fileName, Info& info)
{
    Private& p = *_p;
    const AVStream* stream = p.avFormatContext->streams[p.avAudioStream];
    const auto leaveOut = [&]
    {
        // Samples that the audio blocks cannot hold are not worth losing the pictures
        // for; a file of sound alone has nothing else to give.
        if (-1 == p.avVideoStream)
        {
            throwError(fileName, "error_unsupported_audio_format", _textSystem);
        }
        if (_logSystem)
        {
            const GetText getText = getTextFunction(_textSystem);
            _logSystem->log(logPrefix,
                            Core::String::Format("{0}: {1} {2}")
                                .arg(fileName)
                                .arg(getText("error_unsupported_audio_format"))
                                .arg(getText("ffmpeg_audio_track_left_out")),
                            Core::LogLevel::Warning);
        }
        const auto context = p.avCodecContext.find(p.avAudioStream);
        if (context != p.avCodecContext.end())
        {
            Compat::freeCodecContext(&context->second);
            p.avCodecContext.erase(context);
        }
        const auto parameters = p.avCodecParameters.find(p.avAudioStream);
        if (parameters != p.avCodecParameters.end())
        {
            getLibrary().avcodec_parameters_free(&parameters->second);
            p.avCodecParameters.erase(parameters);
        }
        p.avAudioStream = -1;
    };
    const int channelCount = Compat::getChannelCount(stream->codecpar);
    if (channelCount < 1 || channelCount > channelCountMax)
    {
        leaveOut();
        return;
    }
    // The blocks hold what the decoder delivers, which need not be what the demuxer tells
    // of the stream: the stream's parameters may come from another decoder of the same
    // codec (float MP2 where the decoder gives 16-bit samples).
    AVSampleFormat format = static_cast<AVSampleFormat>(stream->codecpar->format);
    const AVCodec* codec = getLibrary().avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec)
    {
        const AVCodecContext* context = openDecoder(fileName, codec, p.avAudioStream, stream,
                                                    p.avCodecParameters, p.avCodecContext, nullptr);
        if (context->sample_fmt != AV_SAMPLE_FMT_NONE)
        {
            format = context->sample_fmt;
        }
    }
    const Audio::Type type = getPublishedType(format);
    if (Audio::Type::None == type)
    {
        leaveOut();
        return;
    }
    if (!codec)
    {
        throwError(fileName, "error_no_audio_codecs", _textSystem);
    }
    const AVCodecParameters* parameters = p.avCodecParameters[p.avAudioStream];

    // Counted in samples, not in the stream's time base: the two agree in most containers,
    // but a transport stream counts every stream in 90 kHz ticks.
    int64_t sampleCount = 0;
    const AVRational sampleTimeBase =
        parameters->sample_rate > 0 ? AVRational{1, parameters->sample_rate} : stream->time_base;
    if (stream->duration != AV_NOPTS_VALUE)
    {
        sampleCount = getLibrary().av_rescale_q(stream->duration, stream->time_base, sampleTimeBase);
    }
    else if (p.avFormatContext->duration != AV_NOPTS_VALUE)
    {
        sampleCount = getLibrary().av_rescale_q(p.avFormatContext->duration, AV_TIME_BASE_Q, sampleTimeBase);
    }

    p.audioInfo.info.channelCount = static_cast<uint8_t>(channelCount);
    p.audioInfo.info.type = type;
    p.audioInfo.info.sampleRate = static_cast<size_t>(std::max(parameters->sample_rate, 0));
    p.audioInfo.info.sampleCount = static_cast<size_t>(std::max(sampleCount, int64_t(0)));
    p.audioInfo.codec = codec->long_name ? codec->long_name : std::string();
    info.audio.push_back(p.audioInfo);
}

void Read::_close()
{
    Private& p = *_p;
    // Nothing was made when the libraries could not be loaded: asking for them again
    // here would throw out of the reader's thread.
    if (!p.convert && !p.avFrame && !p.avPacket && p.avCodecContext.empty() && p.avCodecParameters.empty() &&
        !p.avFormatContext)
    {
        return;
    }
    p.convert.reset();
    getLibrary().av_frame_free(&p.avFrame);
    getLibrary().av_packet_free(&p.avPacket);
    for (auto& i : p.avCodecContext)
    {
        Compat::freeCodecContext(&i.second);
    }
    p.avCodecContext.clear();
    for (auto& i : p.avCodecParameters)
    {
        getLibrary().avcodec_parameters_free(&i.second);
    }
    p.avCodecParameters.clear();
    if (p.avFormatContext)
    {
        getLibrary().avformat_close_input(&p.avFormatContext);
    }
}

bool Read::_hasWork() const
{
    const Private& p = *_p;
    if (p.seekFrame != Core::Frame::invalid)
    {
        return true;
    }
    if (_isHeldBack())
    {
        return false;
    }
    return (p.avVideoStream != -1 && !_videoQueue.isFinished() &&
            _videoQueue.getFrameCount() < _videoQueue.getMax()) ||
           (p.avAudioStream != -1 && !_audioQueue.isFinished() &&
            _audioQueue.getFrameCount() < _audioQueue.getMax());
}

bool Read::_isHeldBack() const
{
    const Private& p = *_p;
    const bool videoOver = p.avVideoStream != -1 && _videoQueue.getFrameCount() > _getVideoFrameLimit();
    const bool audioOver = p.avAudioStream != -1 && _audioQueue.getFrameCount() > _getAudioBlockLimit();
    return (videoOver && !_givesWay(true)) || (audioOver && !_givesWay(false));
}

bool Read::_givesWay(bool video) const
{
    // A consumer that takes from neither queue yet (one that waits, or a paused player)
    // is waited for, as is one that takes from both, so that neither loses anything.
    const Private& p = *_p;
    const bool videoTaken = p.avVideoStream != -1 && _videoQueue.getPopCount() != p.videoPopCount;
    const bool audioTaken = p.avAudioStream != -1 && _audioQueue.getPopCount() != p.audioPopCount;
    return video ? !videoTaken && audioTaken : !audioTaken && videoTaken;
}

void Read::_dropUntaken()
{
    Private& p = *_p;
    if (p.avVideoStream != -1 && _givesWay(true))
    {
        while (_videoQueue.getFrameCount() > _getVideoFrameLimit())
        {
            _videoQueue.popFrame();
        }
        p.videoPopCount = _videoQueue.getPopCount();
    }
    if (p.avAudioStream != -1 && _givesWay(false))
    {
        while (_audioQueue.getFrameCount() > _getAudioBlockLimit())
        {
            _audioQueue.popFrame();
        }
        p.audioPopCount = _audioQueue.getPopCount();
    }
}

size_t Read::_getVideoFrameLimit() const
{
    const Private& p = *_p;
    const int64_t ahead =
        getLibrary().av_rescale_q(queueAheadSeconds, AVRational{1, 1}, getFrameTimeBase(p.speed));
    return _videoQueue.getMax() + static_cast<size_t>(std::max(ahead, int64_t(1)));
}

size_t Read::_getAudioBlockLimit() const
{
    const Private& p = *_p;
    if (0 == p.audioBlockSampleCount)
    {
        return std::numeric_limits<size_t>::max();
    }
    return _audioQueue.getMax() +
           static_cast<size_t>(queueAheadSeconds) * p.audioInfo.info.sampleRate / p.audioBlockSampleCount + 1;
}

int Read::_readFrame()
{
    Private& p = *_p;
    // A demuxer that meets damage mostly finds the next packet itself, and so may one that
    // reported it; only errors in a row, or one of the file itself, end the reading.
    for (int failures = 1;; ++failures)
    {
        const int r = getLibrary().av_read_frame(p.avFormatContext, p.avPacket);
        if (r >= 0 || AVERROR_EOF == r || failures >= readFailuresMax ||
            (p.avFormatContext->pb && (p.avFormatContext->pb->eof_reached || p.avFormatContext->pb->error)))
        {
            return r;
        }
        _reportSkipped(-1, r);
    }
}

void Read::_reportSkipped(int stream, int code)
{
    // ffmpeg goes on past a packet that its decoder refuses, and so does the reader; the
    // damage is told once, not for every packet that it spoils.
    Private& p = *_p;
    if (!p.loggedErrors.insert(std::make_pair(stream, code)).second || !_logSystem)
    {
        return;
    }
    const std::string fileName = _fileInfo.getFileName(Core::Frame::invalid, true);
    const std::string skipped = getTextFunction(_textSystem)("ffmpeg_packets_skipped");
    _logSystem->log(
        logPrefix,
        stream >= 0
            ? Core::String::Format("{0}: stream {1}: {2}. {3}")
                  .arg(fileName)
                  .arg(stream)
                  .arg(getErrorString(code))
                  .arg(skipped)
            : Core::String::Format("{0}: {1}. {2}").arg(fileName).arg(getErrorString(code)).arg(skipped),
        Core::LogLevel::Warning);
}

void Read::_readPacket()
{
    Private& p = *_p;
    int r = _readFrame();
    if (r < 0)
    {
        _endOfStream(Core::Frame::invalid);
        return;
    }
    int64_t frame = 0;
    if (p.avPacket->stream_index == p.avVideoStream)
    {
        r = _decodeVideo({p.avPacket, Core::Frame::invalid}, frame);
    }
    else if (p.avPacket->stream_index == p.avAudioStream)
    {
        r = _decodeAudio({p.avPacket, Core::Frame::invalid}, frame);
    }
    if (r < 0)
    {
        _reportSkipped(p.avPacket->stream_index, r);
    }
    getLibrary().av_packet_unref(p.avPacket);
}

bool Read::_seek(int64_t position)
{
    Private& p = *_p;
    const bool hasVideo = p.avVideoStream != -1;

    // A sound file counts its positions in frames of the default speed too, so a
    // target means the same time in every file.
    const int stream = hasVideo ? p.avVideoStream : p.avAudioStream;
    const AVStream* avStream = p.avFormatContext->streams[stream];
    const AVRational frameTimeBase = getFrameTimeBase(p.speed);

    // A demuxer without an index (that of MPEG transport streams) may land past the key
    // frame that the target needs, and the decoder then waits for the next key frame. The
    // seek is made again from further back each time, until the first picture is not past
    // the target or the seek goes to the start of the stream. That start is taken a second
    // early: demuxers that compare decoding times, which come before the presentation
    // times of delayed pictures, land past the first picture when asked for its time.
    const int64_t streamStart = avStream->start_time != AV_NOPTS_VALUE
                                    ? p.grid.toPosition(avStream->start_time, avStream->time_base)
                                    : 0;
    const int64_t step = std::max(getLibrary().av_rescale_q(1, AVRational{1, 1}, frameTimeBase), int64_t(1));
    const int64_t floor =
        streamStart > std::numeric_limits<int64_t>::min() + step ? streamStart - step : streamStart;
    int64_t from = position;
    bool check = hasVideo && from > floor;
    bool retrying = false;
    uint64_t back = 0;
    int64_t preroll = 0;
    if (!hasVideo && !hasIndependentBlocks(avStream->codecpar->codec_id))
    {
        preroll = getLibrary().av_rescale_q(1, soundPreroll, avStream->time_base);
        const int sampleRate = avStream->codecpar->sample_rate;
        if (sampleRate > 0)
        {
            preroll =
                std::max(preroll, getLibrary().av_rescale_q(avStream->codecpar->seek_preroll,
                                                            AVRational{1, sampleRate}, avStream->time_base));
        }
    }
    while (true)
    {
        int64_t timestamp = p.grid.toTime(from, avStream->time_base);
        if (__builtin_sub_overflow(timestamp, preroll, &timestamp))
        {
            timestamp = std::numeric_limits<int64_t>::min();
        }
        p.videoPosition = Core::Frame::invalid;
        p.videoPacketPosition = Core::Frame::invalid;
        p.audioAnchor = AV_NOPTS_VALUE;
        p.heldSound.clear();
        p.heldSoundCut = false;
        for (int i : {p.avVideoStream, p.avAudioStream})
        {
            if (i != -1)
            {
                getLibrary().avcodec_flush_buffers(p.avCodecContext[i]);
            }
        }
        if (getLibrary().av_seek_frame(p.avFormatContext, stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        {
            if (preroll > 0)
            {
                // Demuxers that refuse a time before the stream's start (MP3's) start there.
                preroll = 0;
                continue;
            }
            if (!retrying)
            {
                _stopReading();
                return false;
            }
            // A demuxer that cannot go that far back (AVI, before its first key frame) is asked
            // for the stream's start, and failing that goes where it went at first.
            if (from < streamStart)
            {
                from = streamStart;
                check = false;
                continue;
            }
            from = position;
            check = false;
            retrying = false;
            continue;
        }

        p.landingTarget = check ? position : Core::Frame::invalid;
        p.landingRefused = false;
        p.landing = Core::Frame::invalid;
        const CatchUp result = _catchUp(position);
        p.landingTarget = Core::Frame::invalid;
        p.landingRefused = false;
        if (result != CatchUp::Late)
        {
            p.heldSound.clear();
            return CatchUp::Reached == result;
        }
        {
            // A newer target makes this one moot; the loop takes it next.
            std::lock_guard<std::mutex> lock(_mutex);
            if (p.seekFrame != Core::Frame::invalid)
            {
                p.heldSound.clear();
                return false;
            }
        }
        // Stepping back from where the demuxer landed, not from the target, keeps a target far
        // past the end from being decoded to from the start.
        retrying = true;
        back = back > 0 ? std::min(back * 2, uint64_t(std::numeric_limits<int64_t>::max())) : step;
        const int64_t base = p.landing != Core::Frame::invalid ? std::min(position, p.landing) : position;
        const uint64_t distance =
            base > floor ? static_cast<uint64_t>(base) - static_cast<uint64_t>(floor) : uint64_t(0);
        from = back < distance ? base - static_cast<int64_t>(back) : floor;
        check = from > floor;
    }
}

Read::CatchUp Read::_catchUp(int64_t position)
{
    Private& p = *_p;
    const bool hasVideo = p.avVideoStream != -1;
    const bool hasAudio = p.avAudioStream != -1;

    // Decode up to the target picture, which is queued before the catch-up ends, and the
    // sound up to the frame before the target, dropping what lies below the target.
    int64_t videoFrame = Core::Frame::invalid;
    int64_t audioFrame = Core::Frame::invalid;
    const int64_t before = position - 1;
    while (p.running && ((hasVideo && videoFrame < position) || (hasAudio && audioFrame < before)))
    {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            if (p.seekFrame != Core::Frame::invalid)
            {
                return CatchUp::Superseded;
            }
            if (_isHeldBack())
            {
                if (!hasVideo || videoFrame >= position)
                {
                    // One stream ran far past the target while the other has not reached
                    // it: the other has ended, and the rest is read as the queues make room.
                    break;
                }
                // The sound never ends the wait for the target picture, which a consumer may
                // want before it takes any sound; but sound that runs far ahead of the
                // pictures (of a video track that has ended) waits for room rather than fill
                // the memory.
                p.queueCV.wait_for(lock, Core::Time::getTime(Core::Time::TimerValue::VeryFast));
                continue;
            }
        }
        int r = _readFrame();
        if (r < 0)
        {
            if (p.landingTarget != Core::Frame::invalid)
            {
                // The pictures still in the decoder tell whether the landing is kept; none
                // at all means the decoder waited in vain for a key frame.
                _decodeVideo({nullptr, position}, videoFrame);
                if (p.landingRefused || p.landingTarget != Core::Frame::invalid)
                {
                    return CatchUp::Late;
                }
            }
            _releaseHeldSound();
            _endOfStream(position);
            return CatchUp::Ended;
        }
        if (p.avPacket->stream_index == p.avVideoStream)
        {
            if (Core::Frame::invalid == p.landing)
            {
                const int64_t time = getPacketTime(p.avPacket);
                if (time != AV_NOPTS_VALUE)
                {
                    p.landing =
                        p.grid.toPosition(time, p.avFormatContext->streams[p.avVideoStream]->time_base);
                }
            }
            r = _decodeVideo({p.avPacket, position}, videoFrame);
        }
        else if (p.avPacket->stream_index == p.avAudioStream)
        {
            r = _decodeAudio({p.avPacket, position}, audioFrame);
        }
        if (r < 0)
        {
            _reportSkipped(p.avPacket->stream_index, r);
        }
        getLibrary().av_packet_unref(p.avPacket);
        if (p.landingRefused)
        {
            return CatchUp::Late;
        }
        if (Core::Frame::invalid == p.landingTarget)
        {
            _releaseHeldSound();
        }
    }
    _releaseHeldSound();
    return CatchUp::Reached;
}

void Read::_releaseHeldSound()
{
    Private& p = *_p;
    if (p.heldSound.empty())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (Core::Frame::invalid == p.seekFrame)
        {
            for (const auto& data : p.heldSound)
            {
                _audioQueue.addFrame(AudioFrame{data});
            }
            _dropUntaken();
        }
    }
    p.heldSound.clear();
}

void Read::_endOfStream(int64_t seekFrame)
{
    Private& p = *_p;
    int64_t frame = 0;
    if (p.avVideoStream != -1)
    {
        _decodeVideo({nullptr, seekFrame}, frame);
        getLibrary().avcodec_flush_buffers(p.avCodecContext[p.avVideoStream]);
    }
    if (p.avAudioStream != -1)
    {
        _decodeAudio({nullptr, seekFrame}, frame);
        getLibrary().avcodec_flush_buffers(p.avCodecContext[p.avAudioStream]);
    }
    _stopReading();
}

void Read::_stopReading()
{
    getLibrary().av_packet_unref(_p->avPacket);
    std::lock_guard<std::mutex> lock(_mutex);
    // The end of the old position is not told once a seek is waiting.
    if (Core::Frame::invalid == _p->seekFrame)
    {
        _videoQueue.setFinished(true);
        _audioQueue.setFinished(true);
    }
}

int Read::_decodeVideo(const DecodeVideo& decode, int64_t& frame)
{
    Private& p = *_p;
    AVCodecContext* context = p.avCodecContext[p.avVideoStream];
    const AVStream* stream = p.avFormatContext->streams[p.avVideoStream];
    if (decode.packet)
    {
        const int64_t time = getPacketTime(decode.packet);
        if (time != AV_NOPTS_VALUE)
        {
            p.videoPacketPosition = p.grid.toPosition(time, stream->time_base);
        }
    }
    return decodePacket(
        context, decode.packet, p.avFrame,
        [&]
        {
            // A picture without any time (the last one of a bare stream, or a key frame of an
            // AVI file, which keeps no presentation times) follows the one before it. The first
            // since a seek lies where the reading landed; drained at the end, it follows every
            // packet read (the key frame that ends an AVI file comes after the B-frames stored
            // behind it).
            const int64_t timestamp = getTimestamp(p.avFrame);
            int64_t position = 0;
            if (timestamp != AV_NOPTS_VALUE)
            {
                position = p.grid.toPosition(timestamp, stream->time_base);
            }
            else if (p.videoPosition != Core::Frame::invalid)
            {
                position = getNext(p.videoPosition);
            }
            else if (!decode.packet && p.videoPacketPosition != Core::Frame::invalid)
            {
                position = getNext(p.videoPacketPosition);
            }
            else if (p.landing != Core::Frame::invalid)
            {
                position = p.landing;
            }
            p.videoPosition = position;
            frame = position;
            if (p.landingRefused)
            {
                return;
            }
            if (p.landingTarget != Core::Frame::invalid)
            {
                // The sound that the held part lacks would be missing between the target and
                // what follows: the seek is made again from further back, where the pictures
                // come sooner (the last picture before the end of a video track may come
                // only when its decoder is drained).
                if (position > p.landingTarget || p.heldSoundCut)
                {
                    p.landingRefused = true;
                    return;
                }
                p.landingTarget = Core::Frame::invalid;
            }
            if (decode.seekFrame != Core::Frame::invalid && position < decode.seekFrame)
            {
                return;
            }

            Image::Info info = p.videoInfo.info;
            const AVRational aspect = p.avFrame->sample_aspect_ratio;
            if (!(0 == aspect.num && 1 == aspect.den) && aspect.den != 0)
            {
                info.pixelAspectRatio = static_cast<float>(aspect.num) / static_cast<float>(aspect.den);
            }
            auto image = Image::Image::create(info);
            image->setPluginName(pluginName);
            // A frame whose size or pixel format differs from the stream's is scaled to the
            // published size; converting it as the stream's would read past its planes.
            if (!p.convert->convert(*p.avFrame, *p.avCodecParameters[p.avVideoStream], *image))
            {
                return;
            }

            std::lock_guard<std::mutex> lock(_mutex);
            if (Core::Frame::invalid == p.seekFrame)
            {
                _videoQueue.addFrame(VideoFrame{position, image});
                _dropUntaken();
            }
        });
}

int Read::_decodeAudio(const DecodeAudio& decode, int64_t& frame)
{
    Private& p = *_p;
    AVCodecContext* context = p.avCodecContext[p.avAudioStream];
    const AVStream* stream = p.avFormatContext->streams[p.avAudioStream];
    return decodePacket(
        context, decode.packet, p.avFrame,
        [&]
        {
            // A frame without a time (of a packet that holds several, as WAV files of ADPCM
            // sound have them) follows the one before it; with none before it since the
            // last seek, it starts the stream.
            const int64_t timestamp = getTimestamp(p.avFrame);
            if (timestamp != AV_NOPTS_VALUE || AV_NOPTS_VALUE == p.audioAnchor)
            {
                p.audioAnchor = timestamp != AV_NOPTS_VALUE ? timestamp : 0;
                p.audioAnchorSampleCount = 0;
            }
            const int sampleRate = static_cast<int>(p.audioInfo.info.sampleRate);
            const int64_t time =
                sampleRate > 0
                    ? p.audioAnchor + getLibrary().av_rescale_q(p.audioAnchorSampleCount,
                                                                AVRational{1, sampleRate}, stream->time_base)
                    : p.audioAnchor;
            p.audioAnchorSampleCount += std::max(p.avFrame->nb_samples, 0);
            const int64_t position = p.grid.toPosition(time, stream->time_base);
            frame = position;
            if (decode.seekFrame != Core::Frame::invalid && position < decode.seekFrame)
            {
                return;
            }

            // The layout is taken from the frame itself, so that a frame that disagrees
            // with the stream's parameters is never read past its planes.
            const AVSampleFormat format = static_cast<AVSampleFormat>(p.avFrame->format);
            const int sourceChannelCount = Compat::getChannelCount(p.avFrame);
            if (getPublishedType(format) != p.audioInfo.info.type || sourceChannelCount <= 0 ||
                p.avFrame->nb_samples < 0)
            {
                return;
            }
            const size_t channelCount = p.audioInfo.info.channelCount;
            const size_t copyCount = std::min(channelCount, static_cast<size_t>(sourceChannelCount));
            const size_t sampleCount = static_cast<size_t>(p.avFrame->nb_samples);
            const size_t sampleSize = static_cast<size_t>(getLibrary().av_get_bytes_per_sample(format));
            auto data = Audio::Data::create(Audio::Info(p.audioInfo.info.channelCount, p.audioInfo.info.type,
                                                        p.audioInfo.info.sampleRate, sampleCount));
            uint8_t* out = data->getData();
            const uint8_t* const* in = p.avFrame->extended_data;
            if (!isPlanar(format))
            {
                if (static_cast<size_t>(sourceChannelCount) == channelCount)
                {
                    std::memcpy(out, in[0], channelCount * sampleCount * sampleSize);
                }
                else
                {
                    const size_t sourceStride = static_cast<size_t>(sourceChannelCount) * sampleSize;
                    for (size_t i = 0; i < sampleCount; ++i)
                    {
                        std::memcpy(out + i * channelCount * sampleSize, in[0] + i * sourceStride,
                                    copyCount * sampleSize);
                    }
                }
            }
            else if (1 == channelCount)
            {
                std::memcpy(out, in[0], sampleCount * sampleSize);
            }
            else
            {
                for (size_t i = 0; i < sampleCount; ++i)
                {
                    for (size_t c = 0; c < copyCount; ++c)
                    {
                        std::memcpy(out + (i * channelCount + c) * sampleSize, in[c] + i * sampleSize,
                                    sampleSize);
                    }
                }
            }
            if (isUnsigned(format))
            {
                // Only the copied samples: the channels the frame lacks stay silent,
                // which is zero once signed.
                for (size_t i = 0; i < sampleCount; ++i)
                {
                    for (size_t c = 0; c < copyCount; ++c)
                    {
                        out[i * channelCount + c] ^= 0x80;
                    }
                }
            }
            p.audioBlockSampleCount = sampleCount;

            if (p.landingTarget != Core::Frame::invalid)
            {
                // Held no further than the queue itself may run ahead: what a landing that
                // is kept brings before its first picture is far less.
                if (p.heldSound.size() < _getAudioBlockLimit())
                {
                    p.heldSound.push_back(data);
                }
                else
                {
                    p.heldSoundCut = true;
                }
                return;
            }
            std::lock_guard<std::mutex> lock(_mutex);
            if (Core::Frame::invalid == p.seekFrame)
            {
                _audioQueue.addFrame(AudioFrame{data});
                _dropUntaken();
            }
        });
}
} // namespace zyl::AV::IO::FFmpeg
