// The FFmpeg reader on the bytes of one file, written to a temporary file since FFmpeg
// opens files by name. The reader runs on its own thread as it does in playback: the
// information, the first frames of its queues, then a seek and the frames from there.
#include "FuzzUtil.h"

#include <zylAV/Audio/Data.h>
#include <zylAV/IO/FFmpeg/FFmpeg.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/Image/Image.h>

#include <zylCore/FileInfo.h>

#include <chrono>
#include <thread>

using namespace zyl;
using namespace zyl::AV;

namespace
{
// Short queues, so that a reader soon has them full and waits.
const size_t videoQueueSize = 4;
const size_t audioQueueSize = 8;

// A tiny stream may declare pictures of any size, which only fill memory: of those
// only the opening is tried.
const uint64_t decodePixelsMax = 2048 * 2048;

// Far beyond what a small input takes; a reader that neither fills nor finishes its
// queues by then is stuck.
const std::chrono::seconds queueTimeout(5);

//! The plugin routes FFmpeg's messages into the log, here none, as it does for the whole
//! process in an application.
std::shared_ptr<IO::FFmpeg::Plugin> getPlugin()
{
    static const auto out = []
    {
        auto plugin = IO::FFmpeg::Plugin::create(nullptr);
        // One decoding thread, so that a run depends on the input alone.
        IO::FFmpeg::Options options;
        options.threadCount = 1;
        plugin->setOptions(toJSON(options));
        return plugin;
    }();
    return out;
}

[[noreturn]] void fail(const char* message)
{
    std::fprintf(stderr, "FFmpegFuzz: %s\n", message);
    std::abort();
}

//! Waits until every queue of a stream the file has is full or finished, then takes the
//! frames and checks that they are what the information promised.
void takeFrames(IO::IRead& reader, const IO::Info& info)
{
    const bool hasVideo = !info.video.empty();
    const bool hasAudio = !info.audio.empty();
    const auto end = std::chrono::steady_clock::now() + queueTimeout;
    while (true)
    {
        {
            std::lock_guard<std::mutex> lock(reader.getMutex());
            IO::VideoQueue& videoQueue = reader.getVideoQueue();
            IO::AudioQueue& audioQueue = reader.getAudioQueue();
            const bool videoDone =
                !hasVideo || videoQueue.isFinished() || videoQueue.getFrameCount() >= videoQueue.getMax();
            const bool audioDone =
                !hasAudio || audioQueue.isFinished() || audioQueue.getFrameCount() >= audioQueue.getMax();
            if (videoDone && audioDone)
            {
                while (videoQueue.hasFrames())
                {
                    const IO::VideoFrame frame = videoQueue.popFrame();
                    if (!hasVideo || !frame.image)
                    {
                        fail("a video frame without an image or a video stream");
                    }
                    const Image::Info& imageInfo = frame.image->getInfo();
                    if (imageInfo.size != info.video[0].info.size ||
                        imageInfo.type != info.video[0].info.type)
                    {
                        fail("an image that differs from the video information");
                    }
                }
                while (audioQueue.hasFrames())
                {
                    const IO::AudioFrame frame = audioQueue.popFrame();
                    if (!hasAudio || !frame.audio)
                    {
                        fail("an audio frame without data or an audio stream");
                    }
                    const Audio::Info& audioInfo = frame.audio->getInfo();
                    if (audioInfo.channelCount != info.audio[0].info.channelCount ||
                        audioInfo.type != info.audio[0].info.type)
                    {
                        fail("audio data that differs from the audio information");
                    }
                }
                return;
            }
        }
        if (std::chrono::steady_clock::now() > end)
        {
            fail("the reader neither filled nor finished its queues");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An extension that no demuxer claims: the bytes alone decide the format.
    const std::string& fileName = zyl::Fuzz::writeTempFile(data, size, ".fuzz");
    return zyl::Fuzz::run(
        [&]
        {
            IO::ReadOptions readOptions;
            readOptions.videoQueueSize = videoQueueSize;
            readOptions.audioQueueSize = audioQueueSize;
            auto reader =
                getPlugin()->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName)), readOptions);
            const IO::Info info = reader->getInfo().get();
            if ((info.video.empty() && info.audio.empty()) ||
                (!info.video.empty() &&
                 static_cast<uint64_t>(info.video[0].info.size.w) * info.video[0].info.size.h >
                     decodePixelsMax))
            {
                return;
            }
            takeFrames(*reader, info);

            // Halfway into the movie, where decoding starts from the key frame before it and
            // drops the frames up to the target.
            int64_t position = 2;
            if (!info.video.empty() && !info.video[0].sequence.ranges.empty())
            {
                position = std::max(position, info.video[0].sequence.ranges[0].max / 2);
            }
            reader->seek(position, IO::Direction::Forward);
            takeFrames(*reader, info);
        });
}
