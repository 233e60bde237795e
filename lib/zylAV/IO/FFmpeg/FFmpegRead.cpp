#include <zylAV/IO/FFmpeg/FFmpegRead.h>

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/FFmpeg/AudioBlock.h>
#include <zylAV/IO/FFmpeg/AudioResample.h>
#include <zylAV/IO/FFmpeg/FFmpegCompat.h>
#include <zylAV/IO/FFmpeg/FFmpegConvert.h>
#include <zylAV/IO/FFmpeg/FrameGrid.h>
#include <zylAV/IO/FFmpeg/FrameRotation.h>
#include <zylAV/IO/FFmpeg/LastPicture.h>
#include <zylAV/IO/FFmpeg/QueuePolicy.h>
#include <zylAV/IO/FFmpeg/SeekLanding.h>
#include <zylAV/IO/FormatUtil.h>

#include <zylAV/Audio/Data.h>
#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>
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
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
const std::string logPrefix = "zylAV::IO::FFmpeg::Read";

//! How far the probing reads, in microseconds of the file and in bytes, when a stream is still
//! without its format after FFmpeg's usual five seconds: a stream that starts minutes in is still
//! found, with its start and rate (without them its positions and range would be wrong, and sound
//! without its format could not be published), and no more than the bytes of a file are read into
//! memory for a stream that never starts.
const char* const longProbeDuration = "3600000000";
const char* const longProbeSize = "100000000";

//! The silence before sound that starts late comes in blocks of a tenth of a second at least.
const size_t silenceBlocksPerSecond = 10;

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

//! The presentation time of a decoded frame. Some demuxers leave the packets
//! without one; the decoder's best guess keeps such frames in order instead of
//! giving them all an unusable position.
int64_t getTimestamp(const AVFrame* value)
{
    return value->pts != AV_NOPTS_VALUE ? value->pts : value->best_effort_timestamp;
}

//! How many errors in a row a decoder may give while it is drained: one with frame threads gives
//! each damaged picture's error in its turn, and the pictures after it still come.
const int drainErrorsMax = 64;

//! Sends the packet (null drains the decoder) and hands every frame that the decoder gives back
//! to the callback: 0 once the decoder wants more input or is empty, else FFmpeg's error code.
//! Drained, the decoder is emptied past the errors of single pictures, each told to onError.
int decodePacket(AVCodecContext* context, AVPacket* packet, AVFrame* frame,
                 const std::function<void()>& onFrame, const std::function<void(int)>& onError)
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
        return AVERROR_EOF == r && !packet ? 0 : r;
    }
    if (packet)
    {
        return receive();
    }
    for (int errors = 0; errors < drainErrorsMax; ++errors)
    {
        r = receive();
        if (AVERROR_EOF == r || 0 == r)
        {
            return 0;
        }
        onError(r);
    }
    return r;
}

//! The time of a packet: its presentation time, else its decoding time, else none.
int64_t getPacketTime(const AVPacket* value)
{
    return value->pts != AV_NOPTS_VALUE ? value->pts : value->dts;
}

//! The duration of a stream from its start that a tag of its own tells (Matroska keeps the end of
//! each track, where the container's duration is that of its longest), in AV_TIME_BASE units;
//! AV_NOPTS_VALUE for none.
int64_t getTaggedDuration(const AVStream* stream)
{
    const AVDictionaryEntry* tag = getLibrary().av_dict_get(stream->metadata, "DURATION", nullptr, 0);
    int64_t end = 0;
    if (!tag || !tag->value || getLibrary().av_parse_time(&end, tag->value, 1) < 0 || end <= 0)
    {
        return AV_NOPTS_VALUE;
    }
    const int64_t start =
        stream->start_time != AV_NOPTS_VALUE
            ? getLibrary().av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q)
            : 0;
    return start >= 0 && start < end ? end - start : AV_NOPTS_VALUE;
}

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

//! Frees a demuxer and the decoders of its streams.
void freeFile(AVFormatContext*& format, std::map<int, AVCodecParameters*>& parameters,
              std::map<int, AVCodecContext*>& contexts)
{
    for (auto& i : contexts)
    {
        Compat::freeCodecContext(&i.second);
    }
    contexts.clear();
    for (auto& i : parameters)
    {
        getLibrary().avcodec_parameters_free(&i.second);
    }
    parameters.clear();
    if (format)
    {
        getLibrary().avformat_close_input(&format);
    }
}

//! A demuxer and the decoders of its chosen streams, made aside while the file is opened again:
//! whatever fails on the way is freed with it, and the reader's own stay as they are.
struct FileSet
{
    FileSet() = default;
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    ~FileSet() { freeFile(format, parameters, contexts); }

    AVFormatContext* format = nullptr;
    std::map<int, AVCodecParameters*> parameters;
    std::map<int, AVCodecContext*> contexts;
};

//! How FFmpeg opens a file when nobody asks it otherwise; the same for every context.
std::atomic<decltype(AVFormatContext::io_open)> defaultIOOpen{nullptr};

//! Every file that FFmpeg opens for a movie, the movie and any that a playlist in it names, is
//! first looked at as every reader opens a file: a FIFO or a device, whose open or reads could
//! wait for ever, is refused, and the reason kept in the text that the context's opaque pointer
//! names. A file that cannot be opened at all is left to FFmpeg, which says why in its words.
int openRegularFile(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                    AVDictionary** options)
{
    const char* fileName = url;
    if (0 == std::strncmp(fileName, "file:", 5))
    {
        fileName += 5;
    }
    try
    {
        ::close(Core::FileSystem::openRead(fileName));
    }
    catch (const Core::FileSystem::Error& e)
    {
        struct stat info;
        if (0 == ::stat(fileName, &info))
        {
            *static_cast<std::string*>(context->opaque) = e.what();
            return AVERROR(EINVAL);
        }
    }
    return defaultIOOpen.load()(context, pb, url, flags, options);
}

//! Every demuxer but concat: the files that its playlist names are opened by a context of its
//! own, past the open above, and one of them may be a FIFO.
const std::string& getDemuxers()
{
    static const std::string out = []
    {
        std::string names;
        void* opaque = nullptr;
        while (const AVInputFormat* format = getLibrary().av_demuxer_iterate(&opaque))
        {
            if (std::strcmp(format->name, "concat") != 0)
            {
                names += (names.empty() ? "" : ",") + std::string(format->name);
            }
        }
        return names;
    }();
    return out;
}
} // namespace

struct Read::Private
{
    Options options;
    VideoInfo videoInfo;
    AudioInfo audioInfo;
    Core::Time::Speed speed;
    std::promise<Info> infoPromise;
    int64_t seekFrame = Core::Frame::invalid;
    // Under the reader's mutex: a file that could not be opened has finished queues for good.
    bool openFailed = false;
    std::thread thread;
    std::atomic<bool> running{false};

    //! The streams that the user takes; the others are not decoded.
    bool takesVideo = true;
    bool takesAudio = true;

    //! Whether the file was opened with the longer probing that streams starting late need; a
    //! seek to the start opens it again the same way.
    bool longProbe = false;

    //! Why a demuxer's own open refused a file. Its opaque pointer names this for as long as it
    //! lives (the demuxer of a playlist opens the files it names while the movie is read, too);
    //! the reader's demuxers are opened and read on its thread alone, and none outlives it.
    std::string refused;

    AVFormatContext* avFormatContext = nullptr;
    int avVideoStream = -1;
    int avAudioStream = -1;
    std::map<int, AVCodecParameters*> avCodecParameters;
    std::map<int, AVCodecContext*> avCodecContext;
    AVFrame* avFrame = nullptr;
    std::unique_ptr<Convert> convert;
    //! The picture that the converter works on: its position, the image it is turned into where
    //! the pictures are turned, and whether a seek was taken since it was decoded. Used by the
    //! worker thread only.
    struct Converting
    {
        int64_t position = 0;
        Image::Info turned;
        bool stale = false;
    };
    Converting converting;
    AVPacket* avPacket = nullptr;

    //! Positions of the stream times. Set when the file is opened.
    FrameGrid grid;

    //! How far the pictures are turned clockwise (FrameRotation.h). Set when the file is opened.
    int rotation = 0;

    //! The sample count and bytes of the last decoded audio block, which tell how many blocks
    //! make a second and how much memory they take. Used by the worker thread only.
    size_t audioBlockSampleCount = 0;
    size_t audioBlockByteCount = 0;

    //! The state of the reading since the opening or the last try of a seek. Used by the worker
    //! thread only.
    SeekLanding landing;

    //! The sound at the published rate, whatever rate the stream changes to. Used by the worker
    //! thread only.
    AudioResample resample;

    //! The queues' pop counts when the last seek was taken (or at the opening) and after the
    //! reader last dropped from them: a queue whose count is still that has not been taken
    //! from. Read and written under the base's mutex.
    size_t videoPopCount = 0;
    size_t audioPopCount = 0;
    //! The other queue's pop count when the queue last got entries after it was empty (or at the
    //! last seek): the user has passed a queue over once it took from the other since. Read and
    //! written under the base's mutex.
    size_t videoPassedFrom = 0;
    size_t audioPassedFrom = 0;

    //! Packets read for streams whose queues are full, oldest first, with their bytes: what the
    //! reader must read past to reach the other stream. Used by the worker thread only.
    std::deque<AVPacket*> heldVideoPackets;
    std::deque<AVPacket*> heldAudioPackets;
    size_t heldPacketBytes = 0;
    //! The demuxer has given its last packet since the landing: each stream ends once its held
    //! packets are decoded. Used by the worker thread only.
    bool demuxerEnded = false;

    //! The in and out points and the loop, taken under the base's mutex at each pass. Used by the
    //! worker thread only.
    InOutPoints inOutPoints;
    bool loop = false;
    //! Each stream has given its last entry since the landing: at the end of the file, or past the
    //! out point. Once all have, the reading ends, or starts again at the in point with loop (when
    //! anything came). Used by the worker thread only.
    bool videoDone = false;
    bool audioDone = false;
    bool delivered = false;
    bool wrapPending = false;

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
    _queueCV.notify_one();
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
    _p->takesVideo = readOptions.streams != ReadStreams::Audio;
    _p->takesAudio = readOptions.streams != ReadStreams::Video;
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
    _queueCV.notify_one();
}

void Read::_run()
{
    Private& p = *_p;
    const std::string fileName = _fileInfo.getFileName(Core::Frame::invalid, true);
    bool opened = false;
    try
    {
        Info info = _open(fileName);
        p.landing.setSoundDue(_getSoundDue());
        p.infoPromise.set_value(info);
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
        if (p.convert && p.convert->isStarted())
        {
            // The picture in conversion is queued as soon as it is done, and before the thread
            // waits for room or takes a seek.
            bool settle = false;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                settle = !_hasWork() || p.seekFrame != Core::Frame::invalid;
            }
            _queuePicture(settle);
        }
        {
            std::unique_lock<std::mutex> lock(_mutex);
            if (!_queueCV.wait_for(lock, Core::Time::getTime(Core::Time::TimerValue::VeryFast),
                                   [this] { return !_p->running || _hasWork(); }))
            {
                continue;
            }
            if (!p.running)
            {
                break;
            }
            p.inOutPoints = _inOutPoints;
            p.loop = _loop;
            if (p.seekFrame != Core::Frame::invalid)
            {
                p.wrapPending = false;
                p.converting.stale = p.convert && p.convert->isStarted();
                seekTarget = p.seekFrame;
                p.seekFrame = Core::Frame::invalid;
                _videoQueue.setFinished(false);
                _videoQueue.clearFrames();
                _audioQueue.setFinished(false);
                _audioQueue.clearFrames();
                p.videoPopCount = _videoQueue.getPopCount();
                p.audioPopCount = _audioQueue.getPopCount();
                p.videoPassedFrom = p.audioPopCount;
                p.audioPassedFrom = p.videoPopCount;
            }
        }
        try
        {
            if (Core::Frame::invalid == seekTarget || _seek(seekTarget))
            {
                _advance();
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

AVFormatContext* Read::_openInput(const std::string& fileName, const AVInputFormat* format) const
{
    // A movie must not make FFmpeg open network resources (a playlist disguised as a
    // movie names them), so only files can be opened, also by the demuxers themselves.
    AVDictionary* openOptions = nullptr;
    getLibrary().av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
    getLibrary().av_dict_set(&openOptions, "format_whitelist", getDemuxers().c_str(), 0);
    if (_p->longProbe)
    {
        getLibrary().av_dict_set(&openOptions, "analyzeduration", longProbeDuration, 0);
        getLibrary().av_dict_set(&openOptions, "probesize", longProbeSize, 0);
    }
    AVFormatContext* out = getLibrary().avformat_alloc_context();
    if (!out)
    {
        getLibrary().av_dict_free(&openOptions);
        throwFFmpegError(fileName, AVERROR(ENOMEM));
    }
    _p->refused.clear();
    defaultIOOpen = out->io_open;
    out->io_open = openRegularFile;
    out->opaque = &_p->refused;
    // On failure the context is freed and the pointer cleared.
    int r = getLibrary().avformat_open_input(&out, fileName.c_str(), format, &openOptions);
    getLibrary().av_dict_free(&openOptions);
    if (r < 0)
    {
        if (!_p->refused.empty())
        {
            throw Core::FileSystem::Error(_p->refused);
        }
        throwFFmpegError(fileName, r);
    }
    return out;
}

AVFormatContext* Read::_openDemuxer(const std::string& fileName) const
{
    AVFormatContext* out = _openInput(fileName, nullptr);
    const int r = getLibrary().avformat_find_stream_info(out, nullptr);
    if (r < 0)
    {
        getLibrary().avformat_close_input(&out);
        throwFFmpegError(fileName, r);
    }
    return out;
}

void Read::_chooseStreams()
{
    Private& p = *_p;
    p.avVideoStream = -1;
    p.avAudioStream = -1;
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
}

bool Read::_isProbed() const
{
    // The probing reads the first seconds of the file: a stream that starts later is still
    // without its picture size, pixel format or channels.
    const Private& p = *_p;
    if (p.avVideoStream != -1)
    {
        const AVCodecParameters* parameters = p.avFormatContext->streams[p.avVideoStream]->codecpar;
        if (parameters->width <= 0 || parameters->height <= 0 || parameters->format < 0)
        {
            return false;
        }
    }
    if (p.avAudioStream != -1)
    {
        const AVCodecParameters* parameters = p.avFormatContext->streams[p.avAudioStream]->codecpar;
        if (Compat::getChannelCount(parameters) <= 0 || parameters->sample_rate <= 0 ||
            parameters->format < 0)
        {
            return false;
        }
    }
    return true;
}

Info Read::_open(const std::string& fileName)
{
    Private& p = *_p;
    p.avFormatContext = _openDemuxer(fileName);
    _chooseStreams();
    if (!_isProbed())
    {
        // Probed further, as far as the streams need, it is opened as ffmpeg decodes it.
        getLibrary().avformat_close_input(&p.avFormatContext);
        p.longProbe = true;
        p.avFormatContext = _openDemuxer(fileName);
        _chooseStreams();
    }
    getLibrary().av_dump_format(p.avFormatContext, 0, fileName.c_str(), 0);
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
        try
        {
            _openVideo(fileName, info);
        }
        catch (const Core::FileSystem::Error&)
        {
            // Pictures that the images cannot hold are not worth losing the sound for.
            if (-1 == p.avAudioStream)
            {
                throw;
            }
            _leaveOut(p.avVideoStream, fileName, "error_unsupported_video_format",
                      "ffmpeg_video_track_left_out");
            info.video.clear();
        }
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
    if (p.rotation != 0)
    {
        // Under the key that FFmpeg kept it before it had display matrices.
        info.tags.setTag("rotate", std::to_string(p.rotation));
    }
    return info;
}

void Read::_leaveOut(int& stream, const std::string& fileName, const std::string& error,
                     const std::string& leftOut)
{
    Private& p = *_p;
    if (_logSystem)
    {
        const GetText getText = getTextFunction(_textSystem);
        _logSystem->log(
            logPrefix,
            Core::String::Format("{0}: {1} {2}").arg(fileName).arg(getText(error)).arg(getText(leftOut)),
            Core::LogLevel::Warning);
    }
    const auto context = p.avCodecContext.find(stream);
    if (context != p.avCodecContext.end())
    {
        Compat::freeCodecContext(&context->second);
        p.avCodecContext.erase(context);
    }
    const auto parameters = p.avCodecParameters.find(stream);
    if (parameters != p.avCodecParameters.end())
    {
        getLibrary().avcodec_parameters_free(&parameters->second);
        p.avCodecParameters.erase(parameters);
    }
    stream = -1;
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

    // The pixel format is taken from each picture as it is converted: that of a stream whose
    // pictures the probing did not reach is not known yet.
    p.convert = std::make_unique<Convert>(p.options.threadCount);

    // The pictures are shown turned as the display matrix asks, as ffmpeg shows them.
    p.rotation = getRotation(stream);
    const bool quarter = 90 == p.rotation || 270 == p.rotation;
    Image::Info imageInfo(static_cast<uint16_t>(quarter ? parameters->height : parameters->width),
                          static_cast<uint16_t>(quarter ? parameters->width : parameters->height),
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
    const int64_t taggedDuration = getTaggedDuration(stream);
    if (stream->duration != AV_NOPTS_VALUE)
    {
        frameCount = getLibrary().av_rescale_q(stream->duration, stream->time_base, frameTimeBase);
    }
    else if (taggedDuration != AV_NOPTS_VALUE)
    {
        frameCount = getLibrary().av_rescale_q(taggedDuration, AV_TIME_BASE_Q, frameTimeBase);
    }
    else if (p.avFormatContext->duration != AV_NOPTS_VALUE)
    {
        // The container's duration runs from its start, which may lie before the first picture:
        // the range holds the pictures from position 0.
        int64_t duration = p.avFormatContext->duration;
        if (p.avFormatContext->start_time != AV_NOPTS_VALUE && stream->start_time != AV_NOPTS_VALUE)
        {
            const int64_t start =
                getLibrary().av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
            int64_t before = 0;
            if (!__builtin_sub_overflow(start, p.avFormatContext->start_time, &before) && before > 0 &&
                before < duration)
            {
                duration -= before;
            }
        }
        frameCount = getLibrary().av_rescale_q(duration, AV_TIME_BASE_Q, frameTimeBase);
    }
    p.speed = Core::Time::Speed(rate.num, rate.den);
    p.grid.frameTimeBase = frameTimeBase;
    // Position 0 is the first picture, wherever the file's times start.
    if (stream->start_time != AV_NOPTS_VALUE)
    {
        p.grid.originTimeBase = stream->time_base;
        p.grid.origin = stream->start_time;
    }
    const LastPicture last =
        _findLastPicture(fileName, stream->duration != AV_NOPTS_VALUE || taggedDuration != AV_NOPTS_VALUE ||
                                       p.avFormatContext->duration != AV_NOPTS_VALUE);
    const int delay = stream->codecpar->video_delay;
    if (last.decodingTimesOnly && delay > 0 && stream->start_time != AV_NOPTS_VALUE)
    {
        // The first picture comes out with the decoding time of the packet that many later.
        const int64_t lag = getLibrary().av_rescale_q(delay, frameTimeBase, stream->time_base);
        int64_t origin = 0;
        if (!__builtin_add_overflow(p.grid.origin, lag, &origin))
        {
            p.grid.origin = origin;
        }
    }
    // The range holds the positions that the pictures get, whatever the container says.
    if (last.time != AV_NOPTS_VALUE)
    {
        const int64_t position = p.grid.toPosition(last.time, stream->time_base);
        if (position >= 0 && position < std::numeric_limits<int64_t>::max() - 1 - last.after)
        {
            frameCount = position + 1 + last.after;
        }
    }

    p.videoInfo.info = imageInfo;
    p.videoInfo.speed = p.speed;
    p.videoInfo.sequence = Core::Frame::Sequence();
    p.videoInfo.sequence.ranges.push_back(Core::Range::Range<int64_t>(1, frameCount));
    p.videoInfo.codec = codec->long_name ? codec->long_name : std::string();
    info.video.push_back(p.videoInfo);
}

LastPicture Read::_findLastPicture(const std::string& fileName, bool durationKnown) const
{
    const Private& p = *_p;
    const AVFormatContext* format = p.avFormatContext;
    const AVStream* stream = format->streams[p.avVideoStream];
    // A file that cannot seek cannot be looked at ahead.
    if (!format->pb || !(format->pb->seekable & AVIO_SEEKABLE_NORMAL))
    {
        return LastPicture();
    }
    // Looked at through a demuxer of its own, which needs no probing: the reader's is at the start,
    // which not every demuxer can seek back to.
    AVFormatContext* look = nullptr;
    try
    {
        look = _openInput(fileName, format->iformat);
    }
    catch (const std::exception&)
    {
        return LastPicture();
    }
    LastPicture out;
    const AVStream* same =
        p.avVideoStream < static_cast<int>(look->nb_streams) ? look->streams[p.avVideoStream] : nullptr;
    if (same && getLibrary().avformat_index_get_entries_count(same) > 0)
    {
        if (AVMEDIA_TYPE_VIDEO == same->codecpar->codec_type &&
            0 == av_cmp_q(same->time_base, stream->time_base))
        {
            out = findLastPicture(look, p.avVideoStream, stream->codecpar->video_delay);
        }
    }
    else if (durationKnown)
    {
        // A demuxer without an index makes its streams as it meets their packets. A file that
        // tells no duration at all keeps the empty range.
        out = findLastPictureInTail(look, stream->id, stream->time_base, stream->codecpar->video_delay);
    }
    getLibrary().avformat_close_input(&look);
    return out;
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
        _leaveOut(p.avAudioStream, fileName, "error_unsupported_audio_format", "ffmpeg_audio_track_left_out");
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
    _freeHeldPackets();
    p.convert.reset();
    getLibrary().av_frame_free(&p.avFrame);
    getLibrary().av_packet_free(&p.avPacket);
    freeFile(p.avFormatContext, p.avCodecParameters, p.avCodecContext);
}

bool Read::_hasWork() const
{
    const QueueAction action = _getQueueAction();
    return _p->seekFrame != Core::Frame::invalid || _p->wrapPending || action.read ||
           action.decodeHeldVideo || action.decodeHeldAudio;
}

namespace
{
//! A queue's state for the policy; popCount is its count when the reader last looked.
template <typename T>
QueueState getState(const Queue<T>& queue, bool filled, size_t popCount, bool passedOver, size_t aheadCount,
                    size_t entryByteCount, bool heldPackets)
{
    QueueState out;
    out.filled = filled;
    out.taken = queue.getPopCount() != popCount;
    out.passedOver = passedOver;
    out.finished = queue.isFinished();
    out.count = queue.getFrameCount();
    out.max = queue.getMax();
    out.aheadCount = aheadCount;
    out.entryByteCount = entryByteCount;
    out.heldPackets = heldPackets;
    return out;
}

//! Drops the oldest entries of a queue beyond its untaken limit; coming: the entries counted in the
//! state that are not in the queue yet.
template <typename T>
void dropOldest(Queue<T>& queue, const QueueState& state, size_t coming, size_t& popCount)
{
    const size_t untaken = getQueueLimits(state).untaken;
    while (queue.hasFrames() && queue.getFrameCount() + coming > untaken)
    {
        queue.popFrame();
    }
    popCount = queue.getPopCount();
}
} // namespace

QueueAction Read::_getQueueAction() const
{
    return getQueueAction(_getVideoState(), _getAudioState(), _p->heldPacketBytes);
}

void Read::_dropUntaken()
{
    Private& p = *_p;
    const QueueAction action = _getQueueAction();
    if (action.dropVideo)
    {
        dropOldest(_videoQueue, _getVideoState(), _getPicturesComing(), p.videoPopCount);
    }
    if (action.dropAudio)
    {
        dropOldest(_audioQueue, _getAudioState(), 0, p.audioPopCount);
    }
}

QueueState Read::_getVideoState() const
{
    const Private& p = *_p;
    const int64_t ahead = getLibrary().av_rescale_q(static_cast<int64_t>(queueAheadSeconds), AVRational{1, 1},
                                                    getFrameTimeBase(p.speed));
    const Image::Size& size = p.videoInfo.info.size;
    QueueState out = getState(_videoQueue, p.avVideoStream != -1 && p.takesVideo, p.videoPopCount,
                              _audioQueue.getPopCount() != p.videoPassedFrom,
                              static_cast<size_t>(std::max(ahead, int64_t(1))),
                              static_cast<size_t>(size.w) * size.h * 4, !p.heldVideoPackets.empty());
    out.coming = _getPicturesComing();
    const double rate = p.speed.den > 0 ? static_cast<double>(p.speed.num) / p.speed.den : 0.0;
    out.readAheadCount = static_cast<size_t>(std::max(std::lround(queueReadAheadSeconds * rate), 1L));
    return out;
}

size_t Read::_getPicturesComing() const
{
    const Private& p = *_p;
    return p.convert && p.convert->isStarted() && !p.converting.stale ? 1 : 0;
}

QueueState Read::_getAudioState() const
{
    const Private& p = *_p;
    // Known once a block has been decoded; the block that passes the bounded time is counted too.
    const size_t ahead = p.audioBlockSampleCount > 0
                             ? queueAheadSeconds * p.audioInfo.info.sampleRate / p.audioBlockSampleCount + 1
                             : 0;
    return getState(_audioQueue, p.avAudioStream != -1 && p.takesAudio, p.audioPopCount,
                    _videoQueue.getPopCount() != p.audioPassedFrom, ahead, p.audioBlockByteCount,
                    !p.heldAudioPackets.empty());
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

int Read::_decodeRead(int64_t seekFrame, int64_t& videoFrame, int64_t& audioFrame)
{
    Private& p = *_p;
    int r = 0;
    const int stream = p.avPacket->stream_index;
    const bool video = stream == p.avVideoStream && p.takesVideo;
    if ((video && p.videoDone) || (stream == p.avAudioStream && p.audioDone))
    {
        // Past the out point.
        getLibrary().av_packet_unref(p.avPacket);
        return 0;
    }
    if (video || (stream == p.avAudioStream && p.takesAudio))
    {
        QueueAction action;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            action = _getQueueAction();
        }
        if (video ? action.holdVideo : action.holdAudio)
        {
            _holdPacket(video ? p.heldVideoPackets : p.heldAudioPackets);
            return 0;
        }
    }
    if (video)
    {
        r = _decodeVideo({p.avPacket, seekFrame}, videoFrame);
    }
    else if (stream == p.avAudioStream && p.takesAudio)
    {
        r = _decodeAudio({p.avPacket, seekFrame}, audioFrame);
    }
    else if (stream == p.avVideoStream)
    {
        // Not decoded, the packets still tell where a seek landed.
        _addVideoPacket(p.avPacket);
    }
    if (r < 0)
    {
        _reportSkipped(stream, r);
    }
    getLibrary().av_packet_unref(p.avPacket);
    return r;
}

void Read::_addVideoPacket(const AVPacket* packet)
{
    Private& p = *_p;
    const int64_t time = getPacketTime(packet);
    if (time != AV_NOPTS_VALUE)
    {
        p.landing.addPacket(p.grid.toPosition(time, p.avFormatContext->streams[p.avVideoStream]->time_base));
    }
}

void Read::_holdPacket(std::deque<AVPacket*>& held)
{
    Private& p = *_p;
    AVPacket* packet = getLibrary().av_packet_alloc();
    if (!packet)
    {
        throw std::bad_alloc();
    }
    getLibrary().av_packet_move_ref(packet, p.avPacket);
    held.push_back(packet);
    p.heldPacketBytes += static_cast<size_t>(std::max(packet->size, 0));
}

void Read::_decodeHeld(bool video, int64_t seekFrame, int64_t& frame)
{
    Private& p = *_p;
    std::deque<AVPacket*>& held = video ? p.heldVideoPackets : p.heldAudioPackets;
    AVPacket* packet = held.front();
    held.pop_front();
    p.heldPacketBytes -= std::min(p.heldPacketBytes, static_cast<size_t>(std::max(packet->size, 0)));
    const int r = video ? _decodeVideo({packet, seekFrame}, frame) : _decodeAudio({packet, seekFrame}, frame);
    if (r < 0)
    {
        _reportSkipped(video ? p.avVideoStream : p.avAudioStream, r);
    }
    getLibrary().av_packet_free(&packet);
    if (p.demuxerEnded && held.empty())
    {
        _endStream(video, seekFrame);
    }
}

void Read::_freeHeldPackets()
{
    Private& p = *_p;
    for (auto* held : {&p.heldVideoPackets, &p.heldAudioPackets})
    {
        for (AVPacket*& packet : *held)
        {
            getLibrary().av_packet_free(&packet);
        }
        held->clear();
    }
    p.heldPacketBytes = 0;
}

void Read::_advance()
{
    Private& p = *_p;
    QueueAction action;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        action = _getQueueAction();
    }
    int64_t videoFrame = 0;
    int64_t audioFrame = 0;
    if (p.wrapPending)
    {
        p.wrapPending = false;
        const InOutPoints& points = p.inOutPoints;
        _seek(points.enabled && points.in != Core::Frame::invalid ? std::max(points.in, int64_t(0)) : 0);
        return;
    }
    if (action.decodeHeldVideo || action.decodeHeldAudio)
    {
        _decodeHeld(action.decodeHeldVideo, Core::Frame::invalid,
                    action.decodeHeldVideo ? videoFrame : audioFrame);
        return;
    }
    if (!action.read || p.demuxerEnded)
    {
        return;
    }
    if (_readFrame() < 0)
    {
        _endOfFile(Core::Frame::invalid);
        return;
    }
    _decodeRead(Core::Frame::invalid, videoFrame, audioFrame);
}

bool Read::_reopen()
{
    // The demuxer is made anew, as at the opening, so that reading starts at the file's first
    // packet: demuxers that cannot seek before their first key frame or index entry (AVI, MP3,
    // FLV) refuse the start, and those that can land on the video's first key frame and lose the
    // sound before it. The decoders too: a flushed one keeps what it learnt of the stream (the
    // samples that an AAC stream's first packet skips). The file may have been replaced since it
    // was opened (a render writes over the movie that plays), so the new set is made aside and
    // takes the place of the reader's own only once all of it opened.
    Private& p = *_p;
    const std::string fileName = _fileInfo.getFileName(Core::Frame::invalid, true);
    FileSet file;
    try
    {
        file.format = _openDemuxer(fileName);
        for (const int i : {p.avVideoStream, p.avAudioStream})
        {
            if (-1 == i)
            {
                continue;
            }
            const AVMediaType type = i == p.avVideoStream ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
            const AVCodec* codec = nullptr;
            if (i < static_cast<int>(file.format->nb_streams) &&
                file.format->streams[i]->codecpar->codec_type == type)
            {
                codec = getLibrary().avcodec_find_decoder(file.format->streams[i]->codecpar->codec_id);
            }
            if (!codec)
            {
                throwError(fileName, "ffmpeg_file_changed", _textSystem);
            }
            openDecoder(fileName, codec, i, file.format->streams[i], file.parameters, file.contexts,
                        i == p.avVideoStream ? &p.options : nullptr);
        }
    }
    catch (const std::exception& e)
    {
        if (_logSystem)
        {
            _logSystem->log(logPrefix, e.what(), Core::LogLevel::Error);
        }
        return false;
    }
    std::swap(p.avFormatContext, file.format);
    std::swap(p.avCodecParameters, file.parameters);
    std::swap(p.avCodecContext, file.contexts);
    return true;
}

bool Read::_restart()
{
    Private& p = *_p;
    _resetReading();
    if (_reopen())
    {
        return true;
    }
    // Nothing more comes from a file that cannot be opened again, whatever is asked.
    std::lock_guard<std::mutex> lock(_mutex);
    p.openFailed = true;
    _videoQueue.setFinished(true);
    _audioQueue.setFinished(true);
    return false;
}

void Read::_resetReading()
{
    Private& p = *_p;
    // The decoders and the stream's parameters change under a picture in conversion.
    _queuePicture(true);
    for (const auto& i : p.avCodecContext)
    {
        getLibrary().avcodec_flush_buffers(i.second);
    }
    p.landing = SeekLanding();
    p.landing.setSoundDue(_getSoundDue());
    p.resample.reset();
    p.videoDone = false;
    p.audioDone = false;
    p.delivered = false;
    _freeHeldPackets();
    p.demuxerEnded = false;
}

struct Read::SeekPlan
{
    int stream = -1;
    AVRational timeBase{1, 1};
    int64_t start = 0;
    int64_t step = 1;
    int64_t preroll = 0;
    bool checksPictures = false;
    int64_t soundStart = SeekLanding::noTime;
};

Read::SeekPlan Read::_planSeek(int64_t position) const
{
    const Private& p = *_p;
    SeekPlan out;
    // A sound file counts its positions in frames of the default speed too, so a target means the
    // same time in every file.
    const bool hasVideo = p.avVideoStream != -1;
    out.stream = hasVideo ? p.avVideoStream : p.avAudioStream;
    const AVStream* stream = p.avFormatContext->streams[out.stream];
    out.timeBase = stream->time_base;
    out.start =
        stream->start_time != AV_NOPTS_VALUE ? p.grid.toPosition(stream->start_time, out.timeBase) : 0;
    out.step =
        std::max(getLibrary().av_rescale_q(1, AVRational{1, 1}, getFrameTimeBase(p.speed)), int64_t(1));
    // Where no picture is decoded (a file of sound, or a client of the sound alone), nothing makes
    // the landing lie before the target, and a demuxer without an index (a transport stream's)
    // lands on the target itself: the decoder would warm up on the sound that is delivered.
    const AVStream* sound = p.avAudioStream != -1 ? p.avFormatContext->streams[p.avAudioStream] : nullptr;
    if (sound && !(hasVideo && p.takesVideo) && !hasIndependentBlocks(sound->codecpar->codec_id))
    {
        out.preroll = getLibrary().av_rescale_q(1, soundPreroll, out.timeBase);
        const int sampleRate = sound->codecpar->sample_rate;
        if (sampleRate > 0)
        {
            out.preroll =
                std::max(out.preroll, getLibrary().av_rescale_q(sound->codecpar->seek_preroll,
                                                                AVRational{1, sampleRate}, out.timeBase));
        }
    }
    out.checksPictures = hasVideo && p.takesVideo;
    // After a seek the sound starts at the target, as ffmpeg's accurate seek has it: the block that
    // holds the target's time is cut there (after a movie seek, the sought picture's time).
    if (p.avAudioStream != -1 && p.takesAudio && position > out.start)
    {
        out.soundStart = p.grid.toTime(position, _getSoundTimeBase());
    }
    return out;
}

AVRational Read::_getSoundTimeBase() const
{
    const Private& p = *_p;
    const int sampleRate = static_cast<int>(p.audioInfo.info.sampleRate);
    return sampleRate > 0 ? AVRational{1, sampleRate}
                          : p.avFormatContext->streams[p.avAudioStream]->time_base;
}

int64_t Read::_getSoundDue() const
{
    // With the first picture, from the start of a movie; a file of sound alone starts with its
    // sound.
    const Private& p = *_p;
    return p.avVideoStream != -1 && p.avAudioStream != -1 && p.takesAudio
               ? p.grid.toTime(0, _getSoundTimeBase())
               : SeekLanding::noTime;
}

bool Read::_land(const SeekPlan& plan, int64_t from)
{
    Private& p = *_p;
    if (from <= plan.start)
    {
        return _restart();
    }
    _resetReading();
    const int64_t timestamp = p.grid.toTime(from, plan.timeBase);
    int64_t early = 0;
    if (plan.preroll > 0 && !__builtin_sub_overflow(timestamp, plan.preroll, &early) &&
        getLibrary().av_seek_frame(p.avFormatContext, plan.stream, early, AVSEEK_FLAG_BACKWARD) >= 0)
    {
        return true;
    }
    // Demuxers that refuse a time before the stream's start (MP3's) take the target itself, and one
    // that refuses that too (AVI's, before its first key frame) reads from the start instead.
    if (getLibrary().av_seek_frame(p.avFormatContext, plan.stream, timestamp, AVSEEK_FLAG_BACKWARD) >= 0)
    {
        return true;
    }
    return _restart();
}

int64_t Read::_stepBack(const SeekPlan& plan, int64_t position, uint64_t& back) const
{
    // Stepping back from where the demuxer landed, not from the target, keeps a target far past
    // the end from being decoded to from the start; each step is twice the one before.
    back = back > 0 ? std::min(back * 2, uint64_t(std::numeric_limits<int64_t>::max())) : plan.step;
    const int64_t landing = _p->landing.getLanding();
    const int64_t base = landing != Core::Frame::invalid ? std::min(position, landing) : position;
    const uint64_t distance =
        base > plan.start ? static_cast<uint64_t>(base) - static_cast<uint64_t>(plan.start) : uint64_t(0);
    return back < distance ? base - static_cast<int64_t>(back) : plan.start;
}

bool Read::_isSuperseded()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _p->seekFrame != Core::Frame::invalid;
}

bool Read::_seek(int64_t position)
{
    Private& p = *_p;
    const SeekPlan plan = _planSeek(position);
    if (position <= plan.start)
    {
        // Nothing lies before the target: the file is read from its start, as at the opening.
        return _restart();
    }
    // A demuxer without an index (that of MPEG transport streams) may land past the key frame that
    // the target needs, and the decoder then waits for the next key frame: the seek is made again
    // from further back each time, until the first picture is not past the target or the reading
    // starts again at the start of the file.
    int64_t from = position;
    uint64_t back = 0;
    while (true)
    {
        if (!_land(plan, from))
        {
            return false;
        }
        const bool fromStart = from <= plan.start;
        p.landing =
            SeekLanding(plan.checksPictures && !fromStart ? position : Core::Frame::invalid, plan.soundStart);
        const CatchUp result = _catchUp(position);
        if (result != CatchUp::Late)
        {
            return CatchUp::Reached == result;
        }
        if (_isSuperseded())
        {
            return false;
        }
        from = _stepBack(plan, position, back);
    }
}

Read::CatchUp Read::_catchUp(int64_t position)
{
    Private& p = *_p;
    const bool hasVideo = p.avVideoStream != -1 && p.takesVideo;
    const bool hasAudio = p.avAudioStream != -1 && p.takesAudio;

    // Decode up to the target picture, which is queued before the catch-up ends, and the
    // sound up to the frame before the target, dropping what lies below the target.
    int64_t videoFrame = Core::Frame::invalid;
    int64_t audioFrame = Core::Frame::invalid;
    const int64_t before = position - 1;
    while (p.running && ((hasVideo && !p.videoDone && videoFrame < position) ||
                         (hasAudio && !p.audioDone && audioFrame < before)))
    {
        _queuePicture(false);
        {
            std::unique_lock<std::mutex> lock(_mutex);
            if (p.seekFrame != Core::Frame::invalid)
            {
                return CatchUp::Superseded;
            }
            const QueueAction action = _getQueueAction();
            if (action.decodeHeldVideo || action.decodeHeldAudio)
            {
                // The user took from a full queue: what was held for it comes first.
                lock.unlock();
                _decodeHeld(action.decodeHeldVideo, position,
                            action.decodeHeldVideo ? videoFrame : audioFrame);
                continue;
            }
            if (p.heldPacketBytes >= heldPacketByteCount)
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
                if (p.convert && p.convert->isStarted())
                {
                    lock.unlock();
                    _queuePicture(true);
                    continue;
                }
                _queueCV.wait_for(lock, Core::Time::getTime(Core::Time::TimerValue::VeryFast));
                continue;
            }
        }
        if (_readFrame() < 0)
        {
            if (p.landing.isPending())
            {
                // The pictures still in the decoder tell whether the landing is kept; none
                // at all means the decoder waited in vain for a key frame.
                _decodeVideo({nullptr, position}, videoFrame);
                if (p.landing.isRefused() || p.landing.isPending())
                {
                    return CatchUp::Late;
                }
            }
            _releaseHeldSound();
            _endOfFile(position);
            return CatchUp::Ended;
        }
        _decodeRead(position, videoFrame, audioFrame);
        if (p.landing.isRefused())
        {
            return CatchUp::Late;
        }
        if (!p.landing.isPending())
        {
            _releaseHeldSound();
        }
    }
    _releaseHeldSound();
    return CatchUp::Reached;
}

void Read::_releaseHeldSound()
{
    const auto held = _p->landing.takeHeld();
    if (held.empty())
    {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (Core::Frame::invalid == _p->seekFrame)
    {
        for (const auto& data : held)
        {
            _addAudio(data);
        }
        _dropUntaken();
    }
}

void Read::_addAudio(const std::shared_ptr<Audio::Data>& block)
{
    if (!_audioQueue.hasFrames())
    {
        _p->audioPassedFrom = _videoQueue.getPopCount();
    }
    _audioQueue.addFrame(AudioFrame{block});
    _p->delivered = true;
}

void Read::_endOfFile(int64_t seekFrame)
{
    Private& p = *_p;
    getLibrary().av_packet_unref(p.avPacket);
    p.demuxerEnded = true;
    // A stream whose packets are held ends once they are decoded.
    if (p.heldVideoPackets.empty())
    {
        _endStream(true, seekFrame);
    }
    if (p.heldAudioPackets.empty())
    {
        _endStream(false, seekFrame);
    }
}

void Read::_endStream(bool video, int64_t seekFrame)
{
    Private& p = *_p;
    const int stream = video ? p.avVideoStream : p.avAudioStream;
    if (stream != -1)
    {
        int64_t frame = 0;
        if (video && p.takesVideo)
        {
            _decodeVideo({nullptr, seekFrame}, frame);
        }
        else if (!video && p.takesAudio)
        {
            _decodeAudio({nullptr, seekFrame}, frame);
        }
        getLibrary().avcodec_flush_buffers(p.avCodecContext[stream]);
    }
    _setDone(video);
}

void Read::_setDone(bool video)
{
    Private& p = *_p;
    // The last picture is queued before the queue is finished.
    _queuePicture(true);
    (video ? p.videoDone : p.audioDone) = true;
    const bool allDone = (p.videoDone || -1 == p.avVideoStream || !p.takesVideo) &&
                         (p.audioDone || -1 == p.avAudioStream || !p.takesAudio);
    if (p.loop && p.delivered)
    {
        // The queues go on from the in point once every stream has reached the end of the run.
        p.wrapPending = allDone;
        return;
    }
    if (allDone)
    {
        _freeHeldPackets();
    }
    std::lock_guard<std::mutex> lock(_mutex);
    // The end of the old position is not told once a seek is waiting.
    if (Core::Frame::invalid == p.seekFrame)
    {
        if (video || allDone)
        {
            _videoQueue.setFinished(true);
        }
        if (!video || allDone)
        {
            _audioQueue.setFinished(true);
        }
    }
}

int64_t Read::_getOutPoint() const
{
    const InOutPoints& points = _p->inOutPoints;
    return points.enabled && points.out != Core::Frame::invalid ? points.out : Core::Frame::invalid;
}

void Read::_queuePicture(bool wait)
{
    Private& p = *_p;
    if (!p.convert || !p.convert->isStarted() || (!wait && !p.convert->isDone()))
    {
        return;
    }
    const bool stale = p.converting.stale;
    p.converting.stale = false;
    std::shared_ptr<Image::Image> image;
    try
    {
        image = p.convert->finish();
        if (image && !stale && p.rotation != 0)
        {
            auto out = Image::Image::create(p.converting.turned, _imagePool);
            out->setPluginName(pluginName);
            rotate(*image, *out, p.rotation);
            image = out;
        }
    }
    catch (const std::exception& e)
    {
        // Only allocations throw: the picture is dropped, as one that cannot be converted is,
        // and the reading goes on.
        image.reset();
        if (_logSystem)
        {
            _logSystem->log(logPrefix,
                            Core::String::Format("{0}: {1}")
                                .arg(_fileInfo.getFileName(Core::Frame::invalid, true))
                                .arg(e.what()),
                            Core::LogLevel::Error);
        }
    }
    if (!image || stale)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (Core::Frame::invalid == p.seekFrame)
    {
        if (!_videoQueue.hasFrames())
        {
            p.videoPassedFrom = _audioQueue.getPopCount();
        }
        _videoQueue.addFrame(VideoFrame{p.converting.position, image});
        p.delivered = true;
        _dropUntaken();
    }
}

void Read::_stopReading()
{
    _queuePicture(true);
    getLibrary().av_packet_unref(_p->avPacket);
    _freeHeldPackets();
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
        _addVideoPacket(decode.packet);
    }
    return decodePacket(
        context, decode.packet, p.avFrame,
        [&]
        {
            const int64_t timestamp = getTimestamp(p.avFrame);
            const int64_t position = p.landing.nextPicture(
                timestamp != AV_NOPTS_VALUE ? p.grid.toPosition(timestamp, stream->time_base)
                                            : Core::Frame::invalid,
                !decode.packet);
            frame = position;
            // A picture past the target, or sound that could not all be held, has the seek made
            // again from further back, where the pictures come sooner.
            if (!p.landing.keeps(position))
            {
                return;
            }
            if (decode.seekFrame != Core::Frame::invalid && position < decode.seekFrame)
            {
                return;
            }
            const int64_t out = _getOutPoint();
            if (p.videoDone || (out != Core::Frame::invalid && position > out))
            {
                if (!p.videoDone)
                {
                    _setDone(true);
                }
                return;
            }

            // A picture to be turned is converted at the stream's own size first.
            Image::Info info = p.videoInfo.info;
            const bool quarter = 90 == p.rotation || 270 == p.rotation;
            if (quarter)
            {
                std::swap(info.size.w, info.size.h);
            }
            const AVRational aspect = p.avFrame->sample_aspect_ratio;
            if (!(0 == aspect.num && 1 == aspect.den) && aspect.den != 0)
            {
                info.pixelAspectRatio = static_cast<float>(aspect.num) / static_cast<float>(aspect.den);
            }
            // The pictures are queued in order, each once it is converted, while the decoder
            // goes on with the next.
            _queuePicture(true);
            auto image = Image::Image::create(info, _imagePool);
            image->setPluginName(pluginName);
            p.converting.position = position;
            p.converting.turned = p.videoInfo.info;
            p.converting.turned.pixelAspectRatio =
                quarter ? 1.F / info.pixelAspectRatio : info.pixelAspectRatio;
            // A frame whose size or pixel format differs from the stream's is scaled to the
            // published size; converting it as the stream's would read past its planes.
            p.convert->start(*p.avFrame, *p.avCodecParameters[p.avVideoStream], image);
        },
        [&](int code) { _reportSkipped(p.avVideoStream, code); });
}

int Read::_decodeAudio(const DecodeAudio& decode, int64_t& frame)
{
    Private& p = *_p;
    AVCodecContext* context = p.avCodecContext[p.avAudioStream];
    const AVStream* stream = p.avFormatContext->streams[p.avAudioStream];
    // Sound times are counted in samples; one tick of the stream's times, in samples, is how far
    // they may be off.
    const AVRational timeBase = _getSoundTimeBase();
    const int64_t tolerance =
        std::max(getLibrary().av_rescale_q_rnd(1, stream->time_base, timeBase, AV_ROUND_UP), int64_t(1));
    const int64_t origin = stream->start_time != AV_NOPTS_VALUE
                               ? getLibrary().av_rescale_q(stream->start_time, stream->time_base, timeBase)
                               : int64_t(0);
    return decodePacket(
        context, decode.packet, p.avFrame,
        [&]
        {
            const int sampleRate = static_cast<int>(p.audioInfo.info.sampleRate);
            const AVFrame* decoded = p.resample.convert(*p.avFrame, sampleRate);
            if (!decoded || decoded->nb_samples <= 0)
            {
                return;
            }
            const int64_t timestamp = getTimestamp(decoded);
            const int64_t time =
                p.landing.nextSound(timestamp != AV_NOPTS_VALUE
                                        ? getLibrary().av_rescale_q(timestamp, stream->time_base, timeBase)
                                        : SeekLanding::noTime,
                                    decoded->nb_samples, tolerance, origin);
            const int64_t position = p.grid.toPosition(time, timeBase);
            frame = position;
            const size_t silence = p.landing.takeSilence(time, sampleRate, timeBase);
            size_t cut = 0;
            if (p.landing.cutsSound())
            {
                cut = p.landing.takeSoundCut(time, decoded->nb_samples, sampleRate, timeBase);
                if (cut >= static_cast<size_t>(std::max(decoded->nb_samples, 0)))
                {
                    return;
                }
            }
            else if (decode.seekFrame != Core::Frame::invalid && position < decode.seekFrame)
            {
                return;
            }
            // The sound ends where the picture at the out point does.
            size_t count = std::numeric_limits<size_t>::max();
            const int64_t out = _getOutPoint();
            if (p.audioDone)
            {
                return;
            }
            if (out != Core::Frame::invalid && out < std::numeric_limits<int64_t>::max())
            {
                const int64_t end = p.grid.toTime(out + 1, timeBase);
                int64_t left = 0;
                if (__builtin_sub_overflow(end, time, &left) || left <= static_cast<int64_t>(cut))
                {
                    _setDone(false);
                    return;
                }
                count = static_cast<size_t>(left) - cut;
            }

            const auto data = toAudioBlock(decoded, p.audioInfo.info, cut, count);
            if (!data)
            {
                return;
            }
            p.audioBlockSampleCount = data->getInfo().sampleCount;
            p.audioBlockByteCount = data->getByteCount();

            // Sound that starts after the picture it goes with is put in its place.
            std::vector<std::shared_ptr<Audio::Data>> blocks = makeSilence(
                p.audioInfo.info, silence,
                std::max(data->getInfo().sampleCount, p.audioInfo.info.sampleRate / silenceBlocksPerSecond));
            blocks.push_back(data);
            if (p.landing.isPending())
            {
                // Held no further than the queue itself may run ahead: what a landing that
                // is kept brings before its first picture is far less.
                size_t limit = 0;
                {
                    std::lock_guard<std::mutex> lock(_mutex);
                    limit = getQueueLimits(_getAudioState()).limit;
                }
                for (const auto& block : blocks)
                {
                    p.landing.hold(block, limit);
                }
                return;
            }
            std::lock_guard<std::mutex> lock(_mutex);
            if (Core::Frame::invalid == p.seekFrame)
            {
                for (const auto& block : blocks)
                {
                    _addAudio(block);
                }
                _dropUntaken();
            }
        },
        [&](int code) { _reportSkipped(p.avAudioStream, code); });
}
} // namespace zyl::AV::IO::FFmpeg
