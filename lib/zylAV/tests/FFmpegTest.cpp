#include <zylAV/Audio/Data.h>
#include <zylAV/IO/FFmpeg/FFmpeg.h>
#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>
#include <zylAV/IO/FFmpeg/FFmpegRead.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/Image/Image.h>
#include <zylAV/tests/FormatTools.h>
#include <zylAV/tests/IOTestUtil.h>
#include <zylAV/tests/MovieWriter.h>

#include <zylCore/FileInfo.h>
#include <zylCore/FileSystem.h>
#include <zylCore/Speed.h>

#include <gmock/gmock.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <random>

#include <sys/stat.h>

using namespace zyl;
using namespace zyl::AV;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
using Test::AudioTrack;
using Test::markVideo;
using Test::Movie;
using Test::pattern;
using Test::patternAudio;
using Test::patternSample;
using Test::patternVideo;
using Test::VideoTrack;
using Test::writeMovie;

//! The frame whose grey an RGBA image shows (video range expanded to full range on decoding).
int markOf(const Image::Image& image)
{
    const double luma = image.getData()[0] * 219.0 / 255.0 + 16.0;
    return static_cast<int>(std::lround((luma - 20.0) / 7.0));
}

//! What a reader delivered until both queues were finished and empty.
struct Delivered
{
    std::vector<IO::VideoFrame> video;
    std::vector<std::shared_ptr<Audio::Data>> audio;
    bool finished = false;
};

Delivered drain(IO::IRead& reader, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    Delivered out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end)
    {
        {
            std::lock_guard<std::mutex> lock(reader.getMutex());
            auto& videoQueue = reader.getVideoQueue();
            auto& audioQueue = reader.getAudioQueue();
            while (videoQueue.hasFrames())
            {
                out.video.push_back(videoQueue.popFrame());
            }
            while (audioQueue.hasFrames())
            {
                out.audio.push_back(audioQueue.popFrame().audio);
            }
            if (videoQueue.isFinished() && audioQueue.isFinished())
            {
                out.finished = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
}

//! Every channel value of the pictures, one picture after another, as ffmpeg's raw output
//! lays them.
std::vector<uint32_t> samplesOf(const std::vector<IO::VideoFrame>& pictures)
{
    std::vector<uint32_t> out;
    for (const auto& frame : pictures)
    {
        const auto values = FormatTest::samplesOf(*frame.image);
        out.insert(out.end(), values.begin(), values.end());
    }
    return out;
}

//! Every sample of the blocks, in order.
template <typename T> std::vector<T> samplesOf(const std::vector<std::shared_ptr<Audio::Data>>& blocks)
{
    std::vector<T> out;
    for (const auto& b : blocks)
    {
        const T* p = reinterpret_cast<const T*>(b->getData());
        out.insert(out.end(), p, p + b->getByteCount() / sizeof(T));
    }
    return out;
}

std::vector<int16_t> expectedS16(int channels, int keep, int samples)
{
    std::vector<int16_t> out;
    for (int i = 0; i < samples; ++i)
    {
        for (int c = 0; c < keep && c < channels; ++c)
        {
            out.push_back(static_cast<int16_t>(patternSample(i, c)));
        }
    }
    return out;
}

//! A track of 64-bit integer samples, which FFmpeg decodes and no audio block holds.
AudioTrack s64Audio()
{
    AudioTrack out = patternAudio(2, 2000);
    out.codec = AV_CODEC_ID_PCM_S64LE;
    out.format = AV_SAMPLE_FMT_S64;
    return out;
}

//! Raw RGB pictures for ffmpeg to encode, each of a flat colour of its own: 1000 colours whose
//! channels lie at least 28 levels apart, far more than a codec's error on a flat picture.
std::string writeFlatColors(const Test::TempDir& dir, int count, int w, int h)
{
    std::string bytes;
    for (int n = 0; n < count; ++n)
    {
        const char rgb[3] = {static_cast<char>(28 * (n % 10)), static_cast<char>(28 * (n / 10 % 10)),
                             static_cast<char>(28 * (n / 100 % 10))};
        for (int i = 0; i < w * h; ++i)
        {
            bytes.append(rgb, 3);
        }
    }
    return dir.write("colors.rgb", bytes);
}

//! The ffmpeg arguments that read the pictures of writeFlatColors, at 25 per second unless told.
std::string flatColorsInput(const std::string& fileName, int w, int h, const std::string& rate = "25")
{
    return "-f rawvideo -pix_fmt rgb24 -s " + std::to_string(w) + "x" + std::to_string(h) + " -r " + rate +
           " -i '" + fileName + "'";
}

//! ffmpeg's own decode of the pictures of a movie: every picture once, as the file holds it
//! (ffmpeg would otherwise repeat one where the pictures start later than the sound).
class TheirPictures
{
public:
    TheirPictures(const std::string& fileName, int w, int h) : _w(w), _h(h)
    {
        EXPECT_TRUE(FormatTest::runTool("ffmpeg -v error -i '" + fileName +
                                            "' -fps_mode passthrough -f rawvideo -pix_fmt rgba -",
                                        &_rgba));
    }

    size_t count() const { return _rgba.size() / frameSize(); }

    //! The picture that an image is closest to. The scalers that turn the pictures into RGBA
    //! differ, so the pixels need not match exactly.
    int frameOf(const Image::Image& image) const
    {
        int out = -1;
        uint64_t best = std::numeric_limits<uint64_t>::max();
        for (size_t n = 0; n < count(); ++n)
        {
            uint64_t difference = 0;
            for (size_t i = 0; i < frameSize(); ++i)
            {
                difference += std::abs(image.getData()[i] - at(n, i));
            }
            if (difference < best)
            {
                best = difference;
                out = static_cast<int>(n);
            }
        }
        return out;
    }

    //! The largest difference of a channel between an image and picture n.
    int differenceTo(const Image::Image& image, int n) const
    {
        int out = 0;
        for (size_t i = 0; i < frameSize(); ++i)
        {
            out = std::max(out, std::abs(image.getData()[i] - at(static_cast<size_t>(n), i)));
        }
        return out;
    }

private:
    size_t frameSize() const { return static_cast<size_t>(_w) * _h * 4; }
    int at(size_t n, size_t i) const { return static_cast<uint8_t>(_rgba[n * frameSize() + i]); }

    int _w = 0;
    int _h = 0;
    std::string _rgba;
};

//! The bytes of the blocks, in order.
std::string bytesOf(const std::vector<std::shared_ptr<Audio::Data>>& blocks)
{
    std::string out;
    for (const auto& block : blocks)
    {
        out.append(reinterpret_cast<const char*>(block->getData()), block->getByteCount());
    }
    return out;
}

//! Sound that starts after the first picture: silence of about the seconds between them (within 30
//! milliseconds, the encoders' delays), then ffmpeg's decode of the sound exactly. frameBytes: the
//! bytes of one sample of every channel.
void expectSoundAfterSilence(const std::string& sound, const std::string& theirs, double seconds, int rate,
                             size_t frameBytes)
{
    ASSERT_GE(sound.size(), theirs.size());
    const size_t silence = sound.size() - theirs.size();
    EXPECT_NEAR(seconds, static_cast<double>(silence / frameBytes) / rate, 0.03);
    EXPECT_EQ(std::string(silence, '\0'), sound.substr(0, silence));
    EXPECT_TRUE(theirs == sound.substr(silence));
}

//! What a user of one queue got until that queue was finished and empty, and the most that the
//! other queue held meanwhile.
struct TakenAlone
{
    std::vector<IO::VideoFrame> video;
    std::string sound;
    size_t untakenMax = 0;
    bool finished = false;
};

TakenAlone takeAlone(IO::IRead& reader, bool pictures,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(20000))
{
    TakenAlone out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!out.finished && std::chrono::steady_clock::now() < end)
    {
        {
            std::lock_guard<std::mutex> lock(reader.getMutex());
            auto& videoQueue = reader.getVideoQueue();
            auto& audioQueue = reader.getAudioQueue();
            while (pictures && videoQueue.hasFrames())
            {
                out.video.push_back(videoQueue.popFrame());
            }
            while (!pictures && audioQueue.hasFrames())
            {
                const auto block = audioQueue.popFrame().audio;
                out.sound.append(reinterpret_cast<const char*>(block->getData()), block->getByteCount());
            }
            out.untakenMax =
                std::max(out.untakenMax, pictures ? audioQueue.getFrameCount() : videoQueue.getFrameCount());
            out.finished = pictures ? videoQueue.isFinished() : audioQueue.isFinished();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
}

class FFmpegTest : public Test::IOContextTest
{
protected:
    void SetUp() override
    {
        IOContextTest::SetUp();
        plugin = IO::FFmpeg::Plugin::create(context);
    }

    std::shared_ptr<IO::IRead> open(const std::string& fileName,
                                    const IO::ReadOptions& options = IO::ReadOptions())
    {
        return plugin->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName)), options);
    }

    //! The position and image of the first frame the reader queues.
    IO::VideoFrame firstFrame(IO::IRead& reader)
    {
        IO::VideoFrame out;
        EXPECT_TRUE(waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(reader.getMutex());
                if (reader.getVideoQueue().hasFrames())
                {
                    out = reader.getVideoQueue().getFrame();
                }
                return out.image != nullptr;
            }));
        return out;
    }

    //! The reader gives all of ffmpeg's pictures, in its order, at consecutive positions, and a
    //! seek to each target (counted in pictures from the first) lands on that picture.
    void expectConsecutivePositions(const std::string& fileName, const TheirPictures& theirs, int frameCount,
                                    const std::vector<int>& targets)
    {
        IO::ReadOptions options;
        options.videoQueueSize = frameCount;
        auto reader = open(fileName, options);
        ASSERT_EQ(1U, reader->getInfo().get().video.size());
        const Delivered all = drain(*reader);
        ASSERT_TRUE(all.finished);
        ASSERT_EQ(static_cast<size_t>(frameCount), all.video.size());
        const int64_t start = all.video.front().frame;
        for (int n = 0; n < frameCount; ++n)
        {
            EXPECT_EQ(start + n, all.video[n].frame);
            EXPECT_EQ(n, theirs.frameOf(*all.video[n].image));
        }
        for (const int n : targets)
        {
            SCOPED_TRACE(n);
            reader->seek(start + n, IO::Direction::Forward);
            const IO::VideoFrame first = firstFrame(*reader);
            ASSERT_TRUE(first.image);
            EXPECT_EQ(start + n, first.frame);
            EXPECT_EQ(n, theirs.frameOf(*first.image));
        }
    }

    std::string movieWithSound()
    {
        const std::string fileName = dir.file("pattern.mkv");
        Movie movie;
        movie.video = patternVideo();
        movie.audio.push_back(patternAudio());
        // A second sound track, to be left alone.
        AudioTrack second = patternAudio(1);
        second.value = [](int64_t, int) { return -5.0; };
        movie.audio.push_back(second);
        movie.subtitles = true;
        movie.tags["title"] = "Pattern";
        movie.videoStreamTags["comment"] = "stream only";
        writeMovie(fileName, movie);
        return fileName;
    }

    std::shared_ptr<IO::FFmpeg::Plugin> plugin;
    zyl::Test::TempDir dir;
};
} // namespace

TEST(FFmpegSampleFormat, AudioTypesAndLabels)
{
    struct Case
    {
        int format;
        Audio::Type type;
        std::string label;
    };
    const std::vector<Case> cases = {{AV_SAMPLE_FMT_NONE, Audio::Type::None, "av_sample_format_none"},
                                     {AV_SAMPLE_FMT_U8, Audio::Type::None, "error_unknown"},
                                     {AV_SAMPLE_FMT_S16, Audio::Type::S16, "av_sample_format_s16"},
                                     {AV_SAMPLE_FMT_S32, Audio::Type::S32, "av_sample_format_s32"},
                                     {AV_SAMPLE_FMT_FLT, Audio::Type::F32, "av_sample_format_float"},
                                     {AV_SAMPLE_FMT_DBL, Audio::Type::F64, "av_sample_format_double"},
                                     {AV_SAMPLE_FMT_U8P, Audio::Type::None, "error_unknown"},
                                     {AV_SAMPLE_FMT_S16P, Audio::Type::S16, "av_sample_format_s16_planar"},
                                     {AV_SAMPLE_FMT_S32P, Audio::Type::S32, "av_sample_format_s32_planar"},
                                     {AV_SAMPLE_FMT_FLTP, Audio::Type::F32, "av_sample_format_float_planar"},
                                     {AV_SAMPLE_FMT_DBLP, Audio::Type::F64, "av_sample_format_double_planar"},
                                     {AV_SAMPLE_FMT_S64, Audio::Type::None, "error_unknown"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.type, IO::FFmpeg::toAudioType(static_cast<AVSampleFormat>(c.format)));
        EXPECT_EQ(c.label, IO::FFmpeg::toString(static_cast<AVSampleFormat>(c.format)));
    }
    EXPECT_EQ("No such file or directory", IO::FFmpeg::getErrorString(AVERROR(ENOENT)));
    EXPECT_FALSE(IO::FFmpeg::getErrorString(-123456789).empty());
}

TEST_F(FFmpegTest, LibraryMessagesReachTheLogCut)
{
    // The libraries are opened, and their messages routed, before the reader's first call.
    IO::FFmpeg::getLibrary();
    const std::string longMessage(300, 'x');
    av_log(nullptr, AV_LOG_WARNING, "warning text\n");
    av_log(nullptr, AV_LOG_ERROR, "%s", longMessage.c_str());
    plugin.reset();
    const auto lines = endAndReadLog("zyl::AV::IO::FFmpeg::Plugin");
    EXPECT_THAT(lines, ElementsAre(std::string(254, 'x')));
    // The log is gone: the message is dropped.
    av_log(nullptr, AV_LOG_ERROR, "late\n");
}

TEST_F(FFmpegTest, InformationOfAMovieWithSoundAndSubtitles)
{
    const std::string fileName = movieWithSound();
    auto reader = open(fileName);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->hasCache());
    auto future = reader->getInfo();
    EXPECT_THROW(reader->getInfo(), std::future_error);
    const IO::Info info = future.get();

    EXPECT_EQ(fileName, info.fileName);
    ASSERT_EQ(1U, info.video.size());
    const IO::VideoInfo& video = info.video[0];
    EXPECT_EQ(Image::Info(16, 8, Image::Type::RGBA_U8), video.info);
    EXPECT_EQ("Default", video.info.name);
    EXPECT_EQ(1.F, video.info.pixelAspectRatio);
    EXPECT_EQ(Core::Time::Speed(24, 1), video.speed);
    ASSERT_EQ(1U, video.sequence.ranges.size());
    EXPECT_EQ(1, video.sequence.ranges[0].min);
    EXPECT_EQ(8, video.sequence.ranges[0].max);
    EXPECT_EQ("FFmpeg video codec #1", video.codec);

    ASSERT_EQ(1U, info.audio.size());
    // Counted in samples, though Matroska keeps the stream's duration in milliseconds (334).
    EXPECT_EQ(Audio::Info(2, Audio::Type::S16, 48000, 334 * 48), info.audio[0].info);
    EXPECT_THAT(info.audio[0].codec, HasSubstr("PCM signed 16-bit little-endian"));

    EXPECT_EQ("Pattern", info.tags.getTag("title"));
    EXPECT_FALSE(info.tags.hasTag("comment"));
}

TEST_F(FFmpegTest, DecodesEveryFrameAndSample)
{
    auto reader = open(movieWithSound());
    ASSERT_EQ(1U, reader->getInfo().get().video.size());
    const Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);

    ASSERT_EQ(8U, delivered.video.size());
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        const auto& frame = delivered.video[i];
        EXPECT_EQ(i, frame.frame);
        ASSERT_TRUE(frame.image);
        EXPECT_EQ("FFmpeg", frame.image->getPluginName());
        EXPECT_EQ(Image::Info(16, 8, Image::Type::RGBA_U8), frame.image->getInfo());
        int wrong = 0;
        for (int y = 0; y < 8; ++y)
        {
            const uint8_t* row = frame.image->getData(static_cast<uint16_t>(y));
            for (int x = 0; x < 16; ++x)
            {
                for (int c = 0; c < 4; ++c)
                {
                    wrong += row[x * 4 + c] != pattern(x, y, i, c);
                }
            }
        }
        EXPECT_EQ(0, wrong);
    }

    // The first sound track only, sample for sample.
    for (const auto& block : delivered.audio)
    {
        EXPECT_EQ(2U, block->getInfo().channelCount);
        EXPECT_EQ(Audio::Type::S16, block->getInfo().type);
    }
    EXPECT_EQ(expectedS16(2, 2, 16000), samplesOf<int16_t>(delivered.audio));
}

TEST_F(FFmpegTest, SeeksBetweenKeyFramesAndLoops)
{
    const std::string fileName = dir.file("marks.mov");
    Movie movie;
    movie.video = markVideo();
    movie.audio.push_back(patternAudio(2, 48048));
    writeMovie(fileName, movie);

    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    ASSERT_EQ(1U, info.video.size());
    EXPECT_EQ(Core::Time::Speed(30000, 1001), info.video[0].speed);
    EXPECT_EQ(30, info.video[0].sequence.ranges.at(0).max);

    // Key frames at 0, 12 and 24: 12 to 16 are decoded and dropped.
    reader->seek(17, IO::Direction::Forward);
    auto first = firstFrame(*reader);
    EXPECT_EQ(17, first.frame);
    ASSERT_TRUE(first.image);
    EXPECT_EQ(17, markOf(*first.image));
    EXPECT_NEAR(4.F / 3.F, first.image->getInfo().pixelAspectRatio, 1e-6);
    {
        // Sound before the target is dropped as well.
        EXPECT_TRUE(waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(reader->getMutex());
                return reader->getAudioQueue().hasFrames();
            }));
        std::lock_guard<std::mutex> lock(reader->getMutex());
        const auto block = reader->getAudioQueue().getFrame().audio;
        const int16_t value = *reinterpret_cast<const int16_t*>(block->getData());
        int64_t sample = 0;
        while (static_cast<int16_t>(patternSample(sample, 0)) != value)
        {
            ++sample;
        }
        // The catch-up ends once the sound has reached the frame before the target, so a block
        // of that frame may follow.
        const double seconds = (17 - 1.5) * 1001.0 / 30000.0;
        // The pattern repeats every 30000 / gcd(7, 30000) samples; the first block lies past it.
        while (sample / 48000.0 < seconds - 1e-9)
        {
            sample += 30000;
        }
        EXPECT_LT(sample / 48000.0, (17 + 1) * 1001.0 / 30000.0);
    }

    Delivered rest = drain(*reader);
    ASSERT_TRUE(rest.finished);
    ASSERT_FALSE(rest.video.empty());
    EXPECT_EQ(17, rest.video.front().frame);
    EXPECT_EQ(29, rest.video.back().frame);
    for (const auto& frame : rest.video)
    {
        EXPECT_EQ(frame.frame, markOf(*frame.image));
    }

    // A finished reader starts again from a seek.
    reader->seek(0, IO::Direction::Forward);
    EXPECT_EQ(0, firstFrame(*reader).frame);

    // Of two seeks in a row the second wins.
    reader->seek(5, IO::Direction::Forward);
    reader->seek(20, IO::Direction::Reverse);
    first = firstFrame(*reader);
    EXPECT_EQ(20, first.frame);
    EXPECT_EQ(20, markOf(*first.image));

    // Past the end nothing comes, and both queues finish.
    reader->seek(1000, IO::Direction::Forward);
    rest = drain(*reader);
    EXPECT_TRUE(rest.finished);
    EXPECT_TRUE(rest.video.empty());
    EXPECT_TRUE(rest.audio.empty());
}

TEST_F(FFmpegTest, SeeksWhilePicturesAreConvertedStartAtTheTarget)
{
    // The pictures are converted beside the decoding: one of the old position that is in
    // conversion when a seek comes is never queued, and from the target on they come in order.
    // HD pictures and a long queue keep the converter busy when the seeks come.
    const std::string fileName = dir.file("marks-hd.mov");
    Movie movie;
    movie.video = markVideo();
    movie.video->w = 1280;
    movie.video->h = 720;
    writeMovie(fileName, movie);
    IO::ReadOptions options;
    options.videoQueueSize = 30;
    auto reader = open(fileName, options);
    ASSERT_EQ(1U, reader->getInfo().get().video.size());
    std::mt19937 random(7);
    for (int i = 0; i < 30; ++i)
    {
        const int64_t target = static_cast<int64_t>(random() % 28);
        SCOPED_TRACE(target);
        reader->seek(target, IO::Direction::Forward);
        std::vector<IO::VideoFrame> taken;
        EXPECT_TRUE(waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(reader->getMutex());
                auto& queue = reader->getVideoQueue();
                while (queue.hasFrames())
                {
                    taken.push_back(queue.popFrame());
                }
                return taken.size() >= 2 || queue.isFinished();
            },
            std::chrono::milliseconds(20000)));
        ASSERT_FALSE(taken.empty());
        for (size_t n = 0; n < taken.size(); ++n)
        {
            EXPECT_EQ(target + static_cast<int64_t>(n), taken[n].frame);
            EXPECT_EQ(target + static_cast<int>(n), markOf(*taken[n].image));
        }
    }
}

TEST_F(FFmpegTest, SeeksLandOnTheTargetInMoviesOfOtherPrograms)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Key frames at 0, 12, 24, ... of 100: the first and the last frame, key frames and the frames
    // around them. A transport stream has no index: its demuxer lands past the key frame that a
    // target needs.
    const std::vector<int> targets = {0,  1,  2,  11, 12, 13, 23, 24, 25, 35, 36, 47, 48, 49,
                                      54, 59, 60, 61, 71, 72, 83, 84, 95, 96, 97, 98, 99};
    const int frameCount = 100;
    // MPEG program streams (.mpg, and a DVD's .vob) land on a sound packet cut in two, which its
    // decoder refuses.
    const std::vector<std::pair<std::string, std::string>> movies = {{".ts", "-c:a aac"},
                                                                     {".mp4", "-c:a aac"},
                                                                     {".mkv", "-c:a aac"},
                                                                     {".mpg", "-c:a mp2"},
                                                                     {".vob", "-c:a ac3 -f vob"}};
    for (const auto& [extension, audio] : movies)
    {
        SCOPED_TRACE(extension);
        const std::string fileName = dir.file("ffmpeg" + extension);
        ASSERT_TRUE(
            FormatTest::runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                                "sine=sample_rate=48000 -frames:v 100 -t 4 -c:v mpeg2video -g 12 " +
                                audio + " '" + fileName + "'"));
        const TheirPictures theirs(fileName, 64, 48);
        ASSERT_EQ(static_cast<size_t>(frameCount), theirs.count());

        auto reader = open(fileName);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        ASSERT_EQ(1U, info.audio.size());
        // Positions follow the stream's times, which a transport stream does not start at 0.
        const Delivered all = drain(*reader);
        ASSERT_EQ(static_cast<size_t>(frameCount), all.video.size());
        const int64_t start = all.video.front().frame;
        for (int n = 0; n < frameCount; ++n)
        {
            EXPECT_EQ(start + n, all.video[n].frame);
            EXPECT_EQ(n, theirs.frameOf(*all.video[n].image));
        }

        for (const int n : targets)
        {
            SCOPED_TRACE(n);
            reader->seek(start + n, IO::Direction::Forward);
            const IO::VideoFrame first = firstFrame(*reader);
            ASSERT_TRUE(first.image);
            EXPECT_EQ(start + n, first.frame);
            EXPECT_EQ(n, theirs.frameOf(*first.image));
        }

        // Reading goes on from the last target to the end.
        Delivered rest = drain(*reader);
        ASSERT_TRUE(rest.finished);
        ASSERT_EQ(1U, rest.video.size());
        EXPECT_EQ(start + frameCount - 1, rest.video.front().frame);

        // The sound goes on from about the target's time, none of it twice.
        const auto byteCount = [](const std::vector<std::shared_ptr<Audio::Data>>& blocks)
        {
            size_t out = 0;
            for (const auto& block : blocks)
            {
                out += block->getByteCount();
            }
            return out;
        };
        const Audio::Info& audioInfo = info.audio[0].info;
        const double bytesPerSecond = static_cast<double>(audioInfo.sampleRate * audioInfo.channelCount *
                                                          Audio::getByteCount(audioInfo.type));
        reader->seek(start + 49, IO::Direction::Forward);
        rest = drain(*reader);
        ASSERT_TRUE(rest.finished);
        ASSERT_EQ(static_cast<size_t>(frameCount - 49), rest.video.size());
        const size_t after = byteCount(rest.audio);
        ASSERT_GT(after, 0U);
        const double skipped = (byteCount(all.audio) - after) / bytesPerSecond;
        EXPECT_NEAR(49 / 25.0, skipped, 2 / 25.0);

        // Past the end nothing comes, and both queues finish.
        reader->seek(start + 100000, IO::Direction::Forward);
        rest = drain(*reader);
        EXPECT_TRUE(rest.finished);
        EXPECT_TRUE(rest.video.empty());
        EXPECT_TRUE(rest.audio.empty());
    }
}

TEST_F(FFmpegTest, SeeksWithSoundLandOnTheTargetAtTheEncodersKeyFrameDistance)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // As encoders write by default: H.264 with a key frame every 250 pictures (at 0, 250 and
    // 500), with MP2 or AAC sound, in a transport stream, whose demuxer lands anywhere between
    // two key frames, and in the containers with an index. Targets before, at and after the key
    // frames.
    const int w = 32;
    const int h = 32;
    const int frameCount = 650;
    const std::vector<int> targets = {0, 10, 100, 249, 250, 251, 300, 499, 500, 501, 600, 649};
    const std::string colors = writeFlatColors(dir, frameCount, w, h);
    const std::vector<std::pair<std::string, std::string>> movies = {
        {"mp2.ts", "mp2"}, {"aac.ts", "aac"}, {"aac.mp4", "aac"}, {"aac.mkv", "aac"}, {"aac.mov", "aac"}};
    for (const auto& [name, codec] : movies)
    {
        SCOPED_TRACE(name);
        const std::string fileName = dir.file(name);
        ASSERT_TRUE(
            FormatTest::runTool("ffmpeg -v error -y " + flatColorsInput(colors, w, h) +
                                " -f lavfi -i sine=sample_rate=48000:frequency=500 -t 26 -c:v libx264 "
                                "-g 250 -sc_threshold 0 -qp 10 -pix_fmt yuv420p -c:a " +
                                codec + " '" + fileName + "'"));
        const TheirPictures theirs(fileName, w, h);
        ASSERT_EQ(static_cast<size_t>(frameCount), theirs.count());
        std::string theirSound;
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -map 0:a -f f32le -ac 1 -",
                                        &theirSound));
        const size_t theirSampleCount = theirSound.size() / sizeof(float);

        // With the usual queue sizes: a consumer that takes the sound while it waits for the
        // target picture, and one that takes nothing before that picture has come.
        for (const bool takesSound : {true, false})
        {
            SCOPED_TRACE(takesSound ? "takes sound" : "waits for the picture");
            auto reader = open(fileName);
            ASSERT_EQ(1U, reader->getInfo().get().audio.size());
            const int64_t start = firstFrame(*reader).frame;
            for (const int n : targets)
            {
                SCOPED_TRACE(n);
                reader->seek(start + n, IO::Direction::Forward);
                IO::VideoFrame first;
                ASSERT_TRUE(waitFor(
                    [&]
                    {
                        std::lock_guard<std::mutex> lock(reader->getMutex());
                        while (takesSound && reader->getAudioQueue().hasFrames())
                        {
                            reader->getAudioQueue().popFrame();
                        }
                        if (reader->getVideoQueue().hasFrames())
                        {
                            first = reader->getVideoQueue().getFrame();
                        }
                        return first.image != nullptr;
                    }));
                EXPECT_EQ(start + n, first.frame);
                EXPECT_EQ(n, theirs.frameOf(*first.image));
                EXPECT_LE(theirs.differenceTo(*first.image, n), 3);
            }
        }

        // A consumer that takes everything to the end gets every picture from the target on, and
        // the sound from about the target's time, none of it twice. Large queues keep the reader
        // from waiting for room.
        IO::ReadOptions options;
        options.videoQueueSize = frameCount;
        options.audioQueueSize = 10000;
        auto reader = open(fileName, options);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.audio.size());
        const int64_t start = firstFrame(*reader).frame;
        for (const int n : {100, 300, 600})
        {
            SCOPED_TRACE(n);
            reader->seek(start + n, IO::Direction::Forward);
            const Delivered rest = drain(*reader);
            ASSERT_TRUE(rest.finished);
            ASSERT_EQ(static_cast<size_t>(frameCount - n), rest.video.size());
            for (size_t i = 0; i < rest.video.size(); ++i)
            {
                EXPECT_EQ(start + n + static_cast<int64_t>(i), rest.video[i].frame);
            }
            EXPECT_EQ(n, theirs.frameOf(*rest.video.front().image));
            size_t sampleCount = 0;
            for (const auto& block : rest.audio)
            {
                sampleCount += block->getInfo().sampleCount;
            }
            const double skipped = (static_cast<double>(theirSampleCount) - sampleCount) / 48000.0;
            EXPECT_NEAR(n / 25.0, skipped, 2 / 25.0);
        }
    }
}

TEST_F(FFmpegTest, PicturesWithoutTimesFollowTheOneBefore)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // AVI keeps no presentation times: its demuxer gives the B-frames the time of their packet and
    // leaves the key frames and P-frames without one. The first picture after a seek is a key
    // frame; that of the last group, stored before the B-frames that are shown before it, comes
    // out without any time when the decoder is drained.
    struct Case
    {
        std::string name;
        int frameCount;
        std::string keyFrames;
    };
    const std::vector<Case> cases = {
        {"groups.avi", 97, "-g 12 -sc_threshold 1000000000"},
        // Every new flat colour is a cut to the encoder, which makes it a key frame: the first
        // one that the demuxer finds for the first picture's time lies past that picture.
        {"cuts.avi", 100, "-g 12"}};
    const int w = 32;
    const int h = 32;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string colors = writeFlatColors(dir, c.frameCount, w, h);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + flatColorsInput(colors, w, h) +
                                        " -c:v mpeg4 -bf 2 " + c.keyFrames + " -qscale:v 2 '" + fileName +
                                        "'"));
        const TheirPictures theirs(fileName, w, h);
        ASSERT_EQ(static_cast<size_t>(c.frameCount), theirs.count());

        // Seeks to every picture, in every group.
        std::vector<int> targets(c.frameCount);
        std::iota(targets.begin(), targets.end(), 0);
        expectConsecutivePositions(fileName, theirs, c.frameCount, targets);
    }
}

TEST_F(FFmpegTest, PicturesOffTheFrameGridGetConsecutivePositions)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    const int w = 32;
    const int h = 32;
    const int frameCount = 72;
    const std::string colors = writeFlatColors(dir, frameCount, w, h);
    struct Case
    {
        std::string name;
        std::string rate;
        Core::Time::Speed speed;
        std::string codecs;
    };
    const std::vector<Case> cases = {
        // Matroska keeps times in milliseconds. At 24000/1001 pictures per second with B-frames and
        // AAC sound, ffmpeg starts the pictures about half a frame after zero, so that their times,
        // rounded to the millisecond, fall on both sides of the halves between the frames.
        {"ntsc.mkv", "24000/1001", Core::Time::Speed(24000, 1001),
         "-c:v libx264 -g 24 -qp 10 -pix_fmt yuv420p -c:a aac"},
        // ffmpeg's transport streams start 1.4 s in, the pictures at 1.44 s.
        {"late.ts", "25", Core::Time::Speed(25, 1), "-c:v mpeg2video -g 12 -qscale:v 2 -c:a mp2"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + flatColorsInput(colors, w, h, c.rate) +
                                        " -f lavfi -i sine=sample_rate=48000 -frames:v 72 -t 3 " + c.codecs +
                                        " '" + fileName + "'"));
        const TheirPictures theirs(fileName, w, h);
        ASSERT_EQ(static_cast<size_t>(frameCount), theirs.count());

        const IO::Info info = open(fileName)->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        ASSERT_EQ(1U, info.audio.size());
        EXPECT_EQ(c.speed, info.video[0].speed);
        // Position 0 is the first picture, wherever the file's times start, and the published
        // range counts the pictures from there.
        EXPECT_EQ(0, firstFrame(*open(fileName)).frame);
        ASSERT_EQ(1U, info.video[0].sequence.ranges.size());
        EXPECT_EQ(frameCount,
                  info.video[0].sequence.ranges[0].max - info.video[0].sequence.ranges[0].min + 1);
        expectConsecutivePositions(fileName, theirs, frameCount,
                                   {0, 1, 2, 3, 6, 9, 13, 16, 23, 24, 25, 40, 47, 48, 60, 71});
    }
}

TEST_F(FFmpegTest, PicturesAndSoundBeforeTimeZeroArrive)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    const int w = 32;
    const int h = 32;
    const int frameCount = 100;
    const std::string colors = writeFlatColors(dir, frameCount, w, h);

    // A transport stream whose times begin two seconds before zero, as a recording does that
    // starts shortly before the stream's clock wraps around.
    const std::string fileName = dir.file("negative.ts");
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v error -y " + flatColorsInput(colors, w, h) +
                            " -f lavfi -i sine=sample_rate=48000 -frames:v 100 -t 4 -c:v mpeg2video -g 12 "
                            "-qscale:v 2 -c:a mp2 -muxdelay 0 -output_ts_offset " +
                            std::to_string(std::pow(2.0, 33.0) / 90000.0 - 2.0) + " '" + fileName + "'"));
    const TheirPictures theirs(fileName, w, h);
    ASSERT_EQ(static_cast<size_t>(frameCount), theirs.count());
    std::string theirSound;
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -map 0:a -f s16le -", &theirSound));

    IO::ReadOptions options;
    options.videoQueueSize = frameCount;
    auto reader = open(fileName, options);
    ASSERT_EQ(1U, reader->getInfo().get().audio.size());
    const Delivered all = drain(*reader);
    ASSERT_TRUE(all.finished);
    ASSERT_EQ(static_cast<size_t>(frameCount), all.video.size());
    // Position 0 is the first picture, wherever the times start.
    for (int n = 0; n < frameCount; ++n)
    {
        EXPECT_EQ(n, all.video[n].frame);
        EXPECT_EQ(n, theirs.frameOf(*all.video[n].image));
    }
    EXPECT_TRUE(theirSound == bytesOf(all.audio));

    // Seeks to the times below zero, and on both sides of it.
    for (const int n : {0, 13, 30, 49, 50, 51})
    {
        SCOPED_TRACE(n);
        reader->seek(n, IO::Direction::Forward);
        const IO::VideoFrame first = firstFrame(*reader);
        ASSERT_TRUE(first.image);
        EXPECT_EQ(n, first.frame);
        EXPECT_EQ(n, theirs.frameOf(*first.image));
    }

    // What the demuxer or the decoder discards stays dropped: pictures with B-frames, whose
    // decoding times start before zero, and a cut of them whose edit list starts between key
    // frames, so that the pictures before the cut, with times below zero, are decoded to be
    // discarded.
    const std::string full = dir.file("bframes.mp4");
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v error -y " + flatColorsInput(colors, w, h) +
                            " -f lavfi -i sine=sample_rate=48000 -frames:v 100 -t 4 -c:v libx264 -g 25 "
                            "-bf 3 -qp 10 -pix_fmt yuv420p -c:a aac '" +
                            full + "'"));
    const std::string cut = dir.file("cut.mp4");
    ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y -ss 1.3 -i '" + full + "' -c copy '" + cut + "'"));
    for (const std::string& movie : {full, cut})
    {
        SCOPED_TRACE(movie);
        const TheirPictures pictures(movie, w, h);
        ASSERT_GT(pictures.count(), 0U);
        std::string sound;
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -i '" + movie + "' -map 0:a -f f32le -", &sound));
        auto movieReader = open(movie, options);
        ASSERT_EQ(1U, movieReader->getInfo().get().audio.size());
        const Delivered delivered = drain(*movieReader);
        ASSERT_TRUE(delivered.finished);
        ASSERT_EQ(pictures.count(), delivered.video.size());
        for (size_t i = 0; i < delivered.video.size(); ++i)
        {
            EXPECT_EQ(static_cast<int64_t>(i), delivered.video[i].frame);
            EXPECT_EQ(static_cast<int>(i), pictures.frameOf(*delivered.video[i].image));
        }
        EXPECT_TRUE(sound == bytesOf(delivered.audio));
    }
}

TEST_F(FFmpegTest, SoundFramesWithoutTimesFollowTheOneBefore)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // The WAV demuxers put several blocks of ADPCM sound in one packet, and only the first frame
    // that the decoder makes of it has a time.
    const std::vector<std::string> cases = {"adpcm_ms.wav", "adpcm_ima_wav.wav", "adpcm_ms.w64",
                                            "adpcm_ima_wav.w64"};
    for (const std::string& name : cases)
    {
        SCOPED_TRACE(name);
        const std::string fileName = dir.file(name);
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=44100' -t 2 "
            "-c:a " +
            name.substr(0, name.find('.')) + " '" + fileName + "'"));
        std::string theirs;
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -f s16le -", &theirs));

        auto reader = open(fileName);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.audio.size());
        ASSERT_EQ(Audio::Type::S16, info.audio[0].info.type);
        Delivered delivered = drain(*reader);
        ASSERT_TRUE(delivered.finished);
        ASSERT_FALSE(delivered.audio.empty());
        const size_t blockBytes = delivered.audio.front()->getByteCount();
        std::string ours = bytesOf(delivered.audio);
        EXPECT_NEAR(static_cast<double>(theirs.size()), static_cast<double>(ours.size()),
                    static_cast<double>(blockBytes));
        const size_t common = std::min(ours.size(), theirs.size());
        EXPECT_EQ(0, theirs.compare(0, common, ours, 0, common));

        // A seek goes by the times that the frames follow, as ffmpeg's own seek does (whose
        // demuxer takes the time of the block it lands on from the header's byte rate, which
        // need not be the sound's): the same samples, to within a block, each as ffmpeg
        // decodes it.
        const Core::Time::Speed speed;
        const int64_t target = speed.num / speed.den / 2;
        std::string theirsAfterSeek;
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -ss " + std::to_string(static_cast<double>(target) * speed.den / speed.num) +
                " -i '" + fileName + "' -f s16le -",
            &theirsAfterSeek));
        reader->seek(target, IO::Direction::Forward);
        delivered = drain(*reader);
        ASSERT_TRUE(delivered.finished);
        ours = bytesOf(delivered.audio);
        ASSERT_FALSE(ours.empty());
        EXPECT_NEAR(static_cast<double>(theirsAfterSeek.size()), static_cast<double>(ours.size()),
                    static_cast<double>(blockBytes));
        ASSERT_LE(ours.size(), theirs.size());
        EXPECT_EQ(0, theirs.compare(theirs.size() - ours.size(), ours.size(), ours));
    }
}

TEST_F(FFmpegTest, SoundOfMoviesOfOtherProgramsArrivesWhole)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Decoders whose samples differ in type from what the demuxer tells of the stream (the MP2
    // decoder gives 16-bit samples where the stream's parameters say float) and ones that agree.
    struct Case
    {
        std::string codec;
        std::string extension;
        Audio::Type type;
        std::string rawFormat;
    };
    const std::vector<Case> cases = {{"mp2", ".ts", Audio::Type::S16, "s16le"},
                                     {"mp2", ".mkv", Audio::Type::S16, "s16le"},
                                     {"aac", ".mp4", Audio::Type::F32, "f32le"},
                                     {"pcm_s16le", ".mov", Audio::Type::S16, "s16le"}};
    const size_t sampleRate = 48000;
    const double seconds = 2.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codec + c.extension);
        const std::string fileName = dir.file(c.codec + c.extension);
        // Two channels of different loudness, so that a swap or a lost channel shows.
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
            "'aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=48000' -t 2 -c:v mpeg2video -g 12 "
            "-c:a " +
            c.codec + " '" + fileName + "'"));
        std::string theirs;
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -i '" + fileName + "' -map 0:a:0 -f " + c.rawFormat + " -", &theirs));

        auto reader = open(fileName);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        ASSERT_EQ(1U, info.audio.size());
        EXPECT_EQ(c.type, info.audio[0].info.type);
        EXPECT_EQ(2U, info.audio[0].info.channelCount);
        EXPECT_EQ(sampleRate, info.audio[0].info.sampleRate);
        EXPECT_NEAR(seconds * sampleRate, static_cast<double>(info.audio[0].info.sampleCount),
                    0.05 * sampleRate);
        const Delivered delivered = drain(*reader);
        ASSERT_TRUE(delivered.finished);
        EXPECT_EQ(50U, delivered.video.size());

        std::string ours;
        for (const auto& block : delivered.audio)
        {
            EXPECT_EQ(c.type, block->getInfo().type);
            ours.append(reinterpret_cast<const char*>(block->getData()), block->getByteCount());
        }
        const size_t frameSize = 2 * Audio::getByteCount(c.type);
        const size_t count = ours.size() / frameSize;
        EXPECT_NEAR(seconds * sampleRate, static_cast<double>(count), 0.05 * sampleRate);
        // Loud as the tones were made, each in its own channel.
        std::vector<double> energy(2, 0.0);
        for (size_t i = 0; i < count; ++i)
        {
            for (size_t channel = 0; channel < 2; ++channel)
            {
                const char* sample = ours.data() + i * frameSize + channel * frameSize / 2;
                double value = 0.0;
                if (Audio::Type::S16 == c.type)
                {
                    int16_t s16 = 0;
                    std::memcpy(&s16, sample, sizeof(s16));
                    value = s16 / 32768.0;
                }
                else
                {
                    float f32 = 0.F;
                    std::memcpy(&f32, sample, sizeof(f32));
                    value = f32;
                }
                energy[channel] += value * value;
            }
        }
        const double divisor = static_cast<double>(std::max(count, size_t(1)));
        EXPECT_NEAR(0.5 / std::sqrt(2.0), std::sqrt(energy[0] / divisor), 0.03);
        EXPECT_NEAR(0.25 / std::sqrt(2.0), std::sqrt(energy[1] / divisor), 0.03);
        // The same samples as ffmpeg's own decode.
        EXPECT_EQ(theirs.size(), ours.size());
        EXPECT_TRUE(theirs == ours);
    }
}

TEST_F(FFmpegTest, PicturesOfAnotherSizeAreScaledToTheStreamSize)
{
    // Smaller pictures after the first ones: converting them as pictures of the stream's size
    // would read past their planes.
    const std::string fileName = dir.file("resized.avi");
    Movie movie;
    movie.video = markVideo();
    movie.video->w = 64;
    movie.video->h = 48;
    movie.video->frames = 6;
    movie.video->rate = AVRational{24, 1};
    movie.video->sar = AVRational{0, 1};
    movie.video->resizeAt = 3;
    movie.video->w2 = 32;
    movie.video->h2 = 16;
    writeMovie(fileName, movie);

    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    ASSERT_EQ(1U, info.video.size());
    EXPECT_EQ(Image::Info(64, 48, Image::Type::RGBA_U8), info.video[0].info);
    const Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    ASSERT_EQ(6U, delivered.video.size());
    for (const auto& frame : delivered.video)
    {
        SCOPED_TRACE(frame.frame);
        EXPECT_EQ(info.video[0].info, frame.image->getInfo());
        const uint8_t* last = frame.image->getData(47) + 63 * 4;
        EXPECT_EQ(frame.frame, markOf(*frame.image));
        EXPECT_NEAR(frame.image->getData()[0], last[0], 2);
    }
}

TEST_F(FFmpegTest, PicturesOfAnyWidthStayInsideTheirImages)
{
    // The converter writes whole groups of pixels: rows that end inside a group must not make
    // it write past the image.
    for (const int w : {26, 30, 38, 2})
    {
        SCOPED_TRACE(w);
        const std::string fileName = dir.file("width" + std::to_string(w) + ".avi");
        Movie movie;
        movie.video = markVideo();
        movie.video->w = w;
        movie.video->h = 6;
        writeMovie(fileName, movie);

        auto reader = open(fileName);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        const Delivered delivered = drain(*reader);
        ASSERT_TRUE(delivered.finished);
        ASSERT_EQ(30U, delivered.video.size());
        for (const auto& frame : delivered.video)
        {
            ASSERT_EQ(Image::Info(static_cast<uint16_t>(w), 6, Image::Type::RGBA_U8), frame.image->getInfo());
            const uint8_t* last = frame.image->getData(5) + (w - 1) * 4;
            EXPECT_EQ(frame.frame, markOf(*frame.image));
            EXPECT_NEAR(frame.image->getData()[0], last[0], 2);
        }
    }
}

TEST_F(FFmpegTest, ColoursAsFFmpegDecodesThem)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // The saturated bars and ramps of testsrc2, where the BT.601 and BT.709 matrices lie tens of
    // levels apart, as do video and full range. Each movie is converted into the matrix and the
    // range it is tagged with.
    struct Case
    {
        std::string name;
        std::string options;
    };
    const auto convert = [](const std::string& matrix, const std::string& range)
    {
        return "-vf scale=out_color_matrix=" + matrix + ":out_range=" + range + " -color_range " + range +
               " -colorspace ";
    };
    const std::vector<Case> cases = {
        {"bt709.mp4", convert("bt709", "tv") + "bt709 -pix_fmt yuv420p -c:v libx264"},
        {"bt601.mp4", convert("bt601", "tv") + "smpte170m -pix_fmt yuv420p -c:v libx264"},
        {"bt709-422.mkv", convert("bt709", "tv") + "bt709 -pix_fmt yuv422p -c:v ffv1"},
        // What most files of other programs hold: no tags, which leaves the library's default.
        {"untagged.mp4", "-pix_fmt yuv420p -c:v libx264"},
        // Full range in a pixel format that does not tell it.
        {"bt601-full.mkv", convert("bt601", "pc") + "smpte170m -pix_fmt yuv420p -c:v ffv1"},
        {"bt709-full.mkv", convert("bt709", "pc") + "bt709 -pix_fmt yuv420p -c:v ffv1"},
        // The decoder gives full range as a "j" pixel format, which still takes its tagged matrix.
        {"bt709-full.mp4", convert("bt709", "pc") + "bt709 -pix_fmt yuv420p -c:v libx264"},
        {"jpeg.avi", "-pix_fmt yuvj420p -c:v mjpeg"}};
    const int frameCount = 3;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(
            FormatTest::runTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v " +
                                std::to_string(frameCount) + " " + c.options + " '" + fileName + "'"));
        const std::vector<uint32_t> theirs = FormatTest::readFFmpeg(fileName, "rgba");
        ASSERT_EQ(size_t(frameCount) * 64 * 48 * 4, theirs.size());

        auto reader = open(fileName);
        ASSERT_EQ(1U, reader->getInfo().get().video.size());
        const Delivered delivered = drain(*reader);
        ASSERT_TRUE(delivered.finished);
        ASSERT_EQ(size_t(frameCount), delivered.video.size());
        EXPECT_EQ(0U, FormatTest::countDifferences(samplesOf(delivered.video), theirs, 3));
    }
}

// The pictures of other programs' movies come out byte for byte as FFmpeg's own scaler converts
// them, with the bilinear filter and the matrix and range the movie is tagged with: in the
// pixel formats whose conversion the reader does itself (8-bit 4:2:0 of MPEG-2, H.264 and Motion
// JPEG, 10-bit 4:2:2 of ProRes and FFV1, ProRes 4444 with alpha and without, which FFmpeg decodes
// to 12-bit 4:4:4), at widths that are and are not whole vector groups.
TEST_F(FFmpegTest, PicturesAsFFmpegsScalerConvertsThem)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    struct Case
    {
        std::string name;
        std::string size;
        std::string options;
        std::string matrix;
        std::string range;
    };
    const std::vector<Case> cases = {
        {"ten-bit-422.mkv", "1280x720", "-c:v ffv1 -pix_fmt yuv422p10le -colorspace bt709 -color_range pc",
         "bt709", "pc"},
        {"prores.mov", "722x406", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", "bt601", "tv"},
        // Alpha through every level, across the picture.
        {"prores4444.mov", "722x406",
         "-vf \"format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='mod(7*X+3*Y,1024)'\" "
         "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le",
         "bt601", "tv"},
        {"prores4444-opaque.mov", "1280x720", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", "bt601",
         "tv"},
        {"mpeg2.mpg", "720x576", "-c:v mpeg2video -q:v 2", "bt601", "tv"},
        {"h264.mp4", "1280x720", "-c:v libx264 -pix_fmt yuv420p -colorspace bt709 -color_range tv", "bt709",
         "tv"},
        {"h264-full.mp4", "1000x562", "-c:v libx264 -pix_fmt yuv420p -colorspace bt709 -color_range pc",
         "bt709", "pc"},
        {"mjpeg.avi", "640x480", "-c:v mjpeg -pix_fmt yuvj420p", "bt601", "pc"},
        {"mjpeg-422.avi", "640x480", "-c:v mjpeg -pix_fmt yuvj422p", "bt601", "pc"},
        // The decoder tags DNxHR BT.709.
        {"dnxhr-sq.mxf", "1280x720", "-c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p", "bt709", "tv"},
        // An odd height, which the scaler converts itself.
        {"h264-422.mkv", "720x405", "-c:v libx264 -pix_fmt yuv422p -colorspace bt709 -color_range tv",
         "bt709", "tv"}};
    const int frameCount = 2;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + c.size +
                                        ":rate=25 -frames:v " + std::to_string(frameCount) + " " + c.options +
                                        " '" + fileName + "'"));
        std::string data;
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -i '" + fileName + "' -vf scale=in_color_matrix=" + c.matrix +
                ":in_range=" + c.range + ":flags=bilinear -f rawvideo -pix_fmt rgba -",
            &data));
        std::vector<uint32_t> bytes;
        for (const char value : data)
            bytes.push_back(uint8_t(value));

        auto reader = open(fileName);
        const Delivered delivered = drain(*reader);
        ASSERT_TRUE(delivered.finished);
        ASSERT_EQ(size_t(frameCount), delivered.video.size());
        const std::vector<uint32_t> ours = samplesOf(delivered.video);
        ASSERT_EQ(bytes.size(), ours.size());
        EXPECT_EQ(0U, FormatTest::countDifferences(ours, bytes, 0));
    }
}

TEST_F(FFmpegTest, ColourTagsThatNameNothingAreTakenAsNone)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // MPEG-2 keeps its colour tags as bytes of the sequence display extension, which the decoder
    // hands on unchecked; ffmpeg converts a matrix it does not know with its default one.
    const std::string tagged = dir.file("tagged.m2v");
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 "
                            "-c:v mpeg2video -colorspace bt709 -color_primaries bt709 -color_trc bt709 '" +
                            tagged + "'"));
    std::vector<uint8_t> bytes = FormatTest::readFile(tagged);
    // An extension's start code, then the sequence display extension's identifier 2 with the
    // bit that says colours follow.
    const uint8_t extension[] = {0, 0, 1, 0xb5};
    auto found = bytes.begin();
    while ((found = std::search(found, bytes.end(), std::begin(extension), std::end(extension))) !=
               bytes.end() &&
           (bytes.end() - found < 8 || (found[4] & 0xf1) != 0x21))
    {
        ++found;
    }
    ASSERT_NE(bytes.end(), found);
    for (int i = 5; i < 8; ++i)
    {
        found[i] = 243;
    }
    const std::string fileName = dir.file("unknown.m2v");
    FormatTest::writeFile(fileName, bytes);
    const std::vector<uint32_t> theirs = FormatTest::readFFmpeg(fileName, "rgba");
    ASSERT_EQ(size_t(3) * 64 * 48 * 4, theirs.size());

    auto reader = open(fileName);
    const Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    ASSERT_EQ(3U, delivered.video.size());
    EXPECT_EQ(0U, FormatTest::countDifferences(samplesOf(delivered.video), theirs, 3));
}

TEST_F(FFmpegTest, ElementaryStreamFramesAreCounted)
{
    // A bare MPEG-2 stream has no container to give its pictures times; the decoder's guess
    // counts them, and the last one, drained without any time, follows the one before.
    const std::string fileName = dir.file("bare.m2v");
    Movie movie;
    movie.video = markVideo();
    movie.video->codec = AV_CODEC_ID_MPEG2VIDEO;
    movie.video->frames = 6;
    movie.video->rate = AVRational{25, 1};
    movie.video->sar = AVRational{1, 1};
    writeMovie(fileName, movie);

    auto reader = open(fileName);
    ASSERT_EQ(1U, reader->getInfo().get().video.size());
    const Delivered delivered = drain(*reader);
    ASSERT_EQ(6U, delivered.video.size());
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(delivered.video[0].frame + i, delivered.video[i].frame);
        EXPECT_EQ(i, markOf(*delivered.video[i].image));
    }
}

TEST_F(FFmpegTest, SoundFileCountsInFramesOfTheDefaultSpeed)
{
    const std::string fileName = dir.file("sound.wav");
    Movie movie;
    movie.audio.push_back(patternAudio(2, 48000));
    writeMovie(fileName, movie);

    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    EXPECT_TRUE(info.video.empty());
    ASSERT_EQ(1U, info.audio.size());
    EXPECT_EQ(Audio::Info(2, Audio::Type::S16, 48000, 48000), info.audio[0].info);
    Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    EXPECT_TRUE(delivered.video.empty());
    EXPECT_EQ(expectedS16(2, 2, 48000), samplesOf<int16_t>(delivered.audio));

    // Half a second in at the default speed.
    const Core::Time::Speed speed;
    const int64_t target = speed.num / speed.den / 2;
    reader->seek(target, IO::Direction::Forward);
    delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    const auto samples = samplesOf<int16_t>(delivered.audio);
    ASSERT_FALSE(samples.empty());
    const size_t skipped = 48000 - samples.size() / 2;
    const double start = (target - 0.5) * speed.den / speed.num;
    EXPECT_GE(skipped / 48000.0, start - 0.03);
    EXPECT_LE(skipped / 48000.0, start + 1.0 * speed.den / speed.num);
    const auto all = expectedS16(2, 2, 48000);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), all.begin() + skipped * 2));
}

TEST_F(FFmpegTest, SoundFilesWithCoverArtAreReadAsSound)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Tagged music carries its cover as a picture attached to the sound, which the demuxer shows as
    // a video stream of one picture.
    const std::string cover = dir.file("cover.png");
    ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y -f lavfi -i color=c=red:size=64x64 -frames:v 1 '" +
                                    cover + "'"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cover.mp3", "-c:a libmp3lame -c:v mjpeg -id3v2_version 3"},
        // Without noise substitution, whose noise the decoder draws anew after a seek.
        {"cover.m4a", "-c:a aac -aac_pns 0 -c:v png"}};
    const double sampleRate = 44100.0;
    const double seconds = 4.0;
    for (const auto& [name, codecs] : cases)
    {
        SCOPED_TRACE(name);
        const std::string fileName = dir.file(name);
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -y -f lavfi -i sine=sample_rate=44100:frequency=500:duration=4 -i '" + cover +
            "' -map 0 -map 1 " + codecs + " -disposition:v attached_pic '" + fileName + "'"));
        std::string theirs;
        ASSERT_TRUE(
            FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -map 0:a -f f32le -", &theirs));

        auto reader = open(fileName);
        const IO::Info info = reader->getInfo().get();
        EXPECT_TRUE(info.video.empty());
        ASSERT_EQ(1U, info.audio.size());
        ASSERT_EQ(Audio::Info(1, Audio::Type::F32, 44100, info.audio[0].info.sampleCount),
                  info.audio[0].info);
        EXPECT_NEAR(seconds * sampleRate, static_cast<double>(info.audio[0].info.sampleCount),
                    0.1 * sampleRate);
        Delivered delivered = drain(*reader);
        ASSERT_TRUE(delivered.finished);
        EXPECT_TRUE(delivered.video.empty());
        EXPECT_TRUE(theirs == bytesOf(delivered.audio));

        // Seeks in the sound, whose positions count frames of the default speed: from the start
        // every sample again, from the middle the samples from there to the end.
        const Core::Time::Speed speed;
        const int64_t middle = 2 * speed.num / speed.den;
        for (const int64_t target : {middle, int64_t(0)})
        {
            SCOPED_TRACE(target);
            reader->seek(target, IO::Direction::Forward);
            delivered = drain(*reader);
            ASSERT_TRUE(delivered.finished);
            EXPECT_TRUE(delivered.video.empty());
            ASSERT_FALSE(delivered.audio.empty());
            const std::string ours = bytesOf(delivered.audio);
            if (0 == target)
            {
                EXPECT_TRUE(theirs == ours);
                continue;
            }
            ASSERT_LT(ours.size(), theirs.size());
            const double frameSeconds = static_cast<double>(speed.den) / speed.num;
            const double skipped =
                static_cast<double>(theirs.size() - ours.size()) / sizeof(float) / sampleRate;
            EXPECT_NEAR(static_cast<double>(target) * frameSeconds, skipped, 2.0 * frameSeconds);
            // Every sample as in ffmpeg's decode of the whole file, also the first ones, which the
            // decoders build on the blocks before them.
            EXPECT_EQ(0, theirs.compare(theirs.size() - ours.size(), ours.size(), ours));
        }
    }
}

TEST_F(FFmpegTest, ChannelCountsPublishedAndCopied)
{
    struct Case
    {
        int channels;
        uint8_t published;
    };
    // Every channel of the track, whatever the speaker layout.
    for (const Case c :
         {Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{5, 5}, Case{6, 6}, Case{8, 8}, Case{12, 12}})
    {
        SCOPED_TRACE(c.channels);
        const std::string fileName = dir.file("channels" + std::to_string(c.channels) + ".wav");
        Movie movie;
        movie.audio.push_back(patternAudio(c.channels, 3000));
        writeMovie(fileName, movie);
        auto reader = open(fileName);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.audio.size());
        EXPECT_EQ(c.published, info.audio[0].info.channelCount);
        const Delivered delivered = drain(*reader);
        EXPECT_EQ(expectedS16(c.channels, c.published, 3000), samplesOf<int16_t>(delivered.audio));
    }
}

TEST_F(FFmpegTest, UnsignedEightBitSoundBecomesSigned)
{
    // As old WAV, QuickTime and AVI files store it: 128 is silence.
    const auto value = [](int64_t i, int c) { return static_cast<double>((i * 7 + c * 50) % 256); };
    for (const std::string name : {"u8.wav", "u8.mov", "u8.avi"})
    {
        SCOPED_TRACE(name);
        const std::string fileName = dir.file(name);
        Movie movie;
        const bool withVideo = name != "u8.wav";
        if (withVideo)
        {
            movie.video = patternVideo(4);
        }
        AudioTrack track = patternAudio(2, 3000);
        track.codec = AV_CODEC_ID_PCM_U8;
        track.format = AV_SAMPLE_FMT_U8;
        track.value = value;
        movie.audio.push_back(track);
        writeMovie(fileName, movie);

        auto reader = open(fileName);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(withVideo ? 1U : 0U, info.video.size());
        ASSERT_EQ(1U, info.audio.size());
        EXPECT_EQ(2U, info.audio[0].info.channelCount);
        EXPECT_EQ(Audio::Type::S8, info.audio[0].info.type);
        const Delivered delivered = drain(*reader);
        ASSERT_TRUE(delivered.finished);
        EXPECT_EQ(withVideo ? 4U : 0U, delivered.video.size());
        std::vector<int8_t> expected;
        for (int i = 0; i < 3000; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                expected.push_back(static_cast<int8_t>(value(i, c) - 128));
            }
        }
        EXPECT_EQ(expected, samplesOf<int8_t>(delivered.audio));
        for (const auto& block : delivered.audio)
        {
            EXPECT_EQ(Audio::Type::S8, block->getInfo().type);
        }
    }
}

TEST_F(FFmpegTest, SoundThatNoBlockHoldsLeavesThePictures)
{
    const std::string fileName = dir.file("s64.mkv");
    Movie movie;
    movie.video = patternVideo(3);
    movie.audio.push_back(s64Audio());
    writeMovie(fileName, movie);

    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    EXPECT_EQ(fileName, info.fileName);
    ASSERT_EQ(1U, info.video.size());
    EXPECT_TRUE(info.audio.empty());
    const Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    ASSERT_EQ(3U, delivered.video.size());
    EXPECT_EQ(pattern(1, 0, 2, 0), delivered.video[2].image->getData()[4]);
    EXPECT_TRUE(delivered.audio.empty());
    reader.reset();
    plugin.reset();
    const std::string expected = "[Warning] " + fileName + ": " + text("error_unsupported_audio_format") +
                                 " " + text("ffmpeg_audio_track_left_out");
    EXPECT_EQ(std::vector<std::string>{expected}, endAndReadLog("zylAV::IO::FFmpeg::Read"));
}

TEST_F(FFmpegTest, PicturesThatNoImageHoldsLeaveTheSound)
{
    const std::string fileName = dir.file("wide-with-sound.mkv");
    Movie movie;
    movie.video = patternVideo(1, 70000, 1);
    movie.audio.push_back(patternAudio(2, 4800));
    writeMovie(fileName, movie);

    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    EXPECT_TRUE(info.video.empty());
    ASSERT_EQ(1U, info.audio.size());
    const Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    EXPECT_TRUE(delivered.video.empty());
    EXPECT_EQ(expectedS16(2, 2, 4800), samplesOf<int16_t>(delivered.audio));
    reader.reset();
    plugin.reset();
    const std::string expected = "[Warning] " + fileName + ": " + text("error_unsupported_video_format") +
                                 " " + text("ffmpeg_video_track_left_out");
    EXPECT_EQ(std::vector<std::string>{expected}, endAndReadLog("zylAV::IO::FFmpeg::Read"));
}

TEST_F(FFmpegTest, PlanarFloatIsInterleaved)
{
    const std::string fileName = dir.file("surround.mp4");
    Movie movie;
    AudioTrack track;
    track.codec = AV_CODEC_ID_AAC;
    track.format = AV_SAMPLE_FMT_FLTP;
    track.channels = 6;
    track.samples = 9600;
    // Each channel a tone of its own loudness, low enough to pass the low-frequency channel.
    track.value = [](int64_t i, int c)
    { return 0.01 * (1 << c) * std::sin(i * 2.0 * M_PI * 60.0 / 48000.0); };
    movie.audio.push_back(track);
    writeMovie(fileName, movie);

    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    ASSERT_EQ(1U, info.audio.size());
    EXPECT_EQ(6U, info.audio[0].info.channelCount);
    EXPECT_EQ(Audio::Type::F32, info.audio[0].info.type);
    const Delivered delivered = drain(*reader);
    const auto samples = samplesOf<float>(delivered.audio);
    ASSERT_GT(samples.size(), 6U * 4096);
    std::vector<double> energy(6, 0.0);
    for (size_t i = 6 * 2048; i < samples.size(); ++i)
    {
        energy[i % 6] += samples[i] * samples[i];
    }
    for (size_t c = 1; c < 6; ++c)
    {
        EXPECT_GT(energy[c], energy[c - 1] * 2.0) << c;
    }
}

TEST_F(FFmpegTest, RefusedFilesFailWithTheirReason)
{
    struct Case
    {
        std::string name;
        std::function<void(const std::string&)> make;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"subtitles.mkv",
         [](const std::string& f)
         {
             Movie m;
             m.subtitles = true;
             writeMovie(f, m);
         },
         text("error_no_streams")},
        {"s64.wav",
         [](const std::string& f)
         {
             // Sound alone, in samples that no audio block holds.
             Movie m;
             m.audio.push_back(s64Audio());
             writeMovie(f, m);
         },
         text("error_unsupported_audio_format")},
        {"wide.mkv",
         [](const std::string& f)
         {
             Movie m;
             m.video = patternVideo(1, 70000, 1);
             writeMovie(f, m);
         },
         text("error_unsupported_video_format")},
        {"garbage.mov", [](const std::string& f) { std::ofstream(f) << std::string(4000, 'z'); },
         "Invalid data found when processing input"},
        {"missing.mov", [](const std::string&) {}, "No such file or directory"},
        // Movies as interrupted downloads and copies leave them.
        {"missing.mp4", [](const std::string&) {}, "No such file or directory"},
        {"empty.mp4", [](const std::string& f) { std::ofstream out(f); },
         "Invalid data found when processing input"},
        {"random.mp4",
         [](const std::string& f)
         {
             std::string bytes;
             uint32_t state = 12345;
             for (int i = 0; i < 5000; ++i)
             {
                 state = state * 1103515245U + 12345U;
                 bytes.push_back(static_cast<char>(state >> 24));
             }
             std::ofstream(f, std::ios::binary) << bytes;
         },
         "Invalid data found when processing input"},
        {"half.mp4",
         [](const std::string& f)
         {
             // Cut in the middle, as an interrupted copy leaves it: no stream is left to find.
             Movie m;
             m.video = markVideo();
             writeMovie(f, m);
             std::ifstream in(f, std::ios::binary);
             const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             in.close();
             std::ofstream(f, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
         },
         text("error_no_streams")}};
    std::vector<std::string> expected;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        c.make(fileName);
        auto reader = open(fileName);
        std::string error = "no error";
        try
        {
            reader->getInfo().get();
        }
        catch (const Core::FileSystem::Error& e)
        {
            error = e.what();
        }
        EXPECT_EQ(fileName + ": " + c.error, error);
        EXPECT_TRUE(waitFor([&] { return !reader->isRunning(); }));
        // Nothing will come, also after a seek: a client that waits for the queues sees them end.
        reader->seek(1, IO::Direction::Forward);
        std::lock_guard<std::mutex> lock(reader->getMutex());
        EXPECT_FALSE(reader->getVideoQueue().hasFrames());
        EXPECT_TRUE(reader->getVideoQueue().isFinished());
        EXPECT_FALSE(reader->getAudioQueue().hasFrames());
        EXPECT_TRUE(reader->getAudioQueue().isFinished());
        expected.push_back("[ERROR] " + fileName + ": " + c.error);
    }

    // A sound file and a movie still open.
    const std::string sound = dir.file("sound.wav");
    Movie soundOnly;
    soundOnly.audio.push_back(patternAudio(2, 4800));
    writeMovie(sound, soundOnly);
    for (const std::string& fileName : {sound, movieWithSound()})
    {
        SCOPED_TRACE(fileName);
        const IO::Info info = open(fileName)->getInfo().get();
        EXPECT_EQ(fileName, info.fileName);
        EXPECT_EQ(1U, info.audio.size());
    }
    // So does a movie cut inside the header of its first picture: the size is known, the pixel
    // format would come with the pictures, and the queues end without any.
    const std::string noPictures = dir.file("no_pictures.avi");
    Movie cut;
    cut.video = markVideo();
    writeMovie(noPictures, cut);
    {
        std::ifstream in(noPictures, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = bytes.find("movi");
        ASSERT_NE(std::string::npos, end);
        in.close();
        std::ofstream(noPictures, std::ios::binary | std::ios::trunc) << bytes.substr(0, end + 10);
    }
    auto reader = open(noPictures);
    EXPECT_EQ(1U, reader->getInfo().get().video.size());
    const Delivered delivered = drain(*reader);
    EXPECT_TRUE(delivered.finished);
    EXPECT_TRUE(delivered.video.empty());
    reader.reset();

    plugin.reset();
    const auto lines = endAndReadLog("zylAV::IO::FFmpeg::Read");
    EXPECT_EQ(expected, lines);
}

TEST_F(FFmpegTest, DamagedPacketsAreSkippedAsFFmpegSkipsThem)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // A transport stream that lost a 188-byte packet of its sound at 40 % and one of its pictures
    // at 60 %, each from the middle of a frame, as a broadcast recording does.
    const std::string whole = dir.file("whole.ts");
    ASSERT_TRUE(FormatTest::runTool(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 "
        "-frames:v 100 -t 4 -c:v libx264 -pix_fmt yuv420p -c:a ac3 -ac 2 '" +
        whole + "'"));
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t packetCount = bytes.size() / 188;
    const auto cut = [&](double at, int pid)
    {
        for (size_t i = static_cast<size_t>(packetCount * at); i < packetCount; ++i)
        {
            const auto* packet = reinterpret_cast<const uint8_t*>(bytes.data() + i * 188);
            const bool start = packet[1] & 0x40;
            if (((packet[1] & 0x1f) << 8 | packet[2]) == pid && !start)
            {
                bytes.erase(i * 188, 188);
                return true;
            }
        }
        return false;
    };
    // ffmpeg's transport streams carry the pictures as PID 0x100 and the sound as 0x101.
    ASSERT_TRUE(cut(0.6, 0x100));
    ASSERT_TRUE(cut(0.4, 0x101));
    const std::string fileName = dir.write("damaged.ts", bytes);

    const TheirPictures theirs(fileName, 64, 48);
    std::string theirSound;
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v quiet -i '" + fileName + "' -map 0:a -f f32le -", &theirSound));
    ASSERT_GT(theirs.count(), 90U);
    ASSERT_GT(theirSound.size(), 0U);

    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    ASSERT_EQ(1U, info.video.size());
    ASSERT_EQ(1U, info.audio.size());
    ASSERT_EQ(Audio::Type::F32, info.audio[0].info.type);
    const Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    EXPECT_GE(delivered.video.size(), theirs.count());
    EXPECT_GE(bytesOf(delivered.audio).size(), theirSound.size());

    // The damage is told once for each stream and error, however many packets it spoils.
    reader->seek(0, IO::Direction::Forward);
    EXPECT_TRUE(drain(*reader).finished);
    reader.reset();
    plugin.reset();
    const std::string skipped = text("ffmpeg_packets_skipped");
    const auto lines = endAndReadLog("zylAV::IO::FFmpeg::Read");
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
    {
        EXPECT_THAT(line, HasSubstr(fileName));
        EXPECT_THAT(line, HasSubstr(skipped));
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), line)) << line;
    }
}

TEST_F(FFmpegTest, ClientsTakingOneStreamGetAllOfIt)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Six seconds of sound, longer than the reader holds of a stream nobody takes.
    struct Case
    {
        std::string name;
        std::string codec;
        std::string rawFormat;
        size_t blockSampleCount;
    };
    const std::vector<Case> cases = {{"aac.mp4", "aac", "f32le", 1024}, {"mp2.mkv", "mp2", "s16le", 1152}};
    const int w = 64;
    const int h = 48;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
            "'aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=48000' -frames:v 150 -t 6 -c:v mpeg2video "
            "-c:a " +
            c.codec + " '" + fileName + "'"));
        const TheirPictures theirs(fileName, w, h);
        ASSERT_EQ(150U, theirs.count());
        std::string theirSound;
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -i '" + fileName + "' -map 0:a -f " + c.rawFormat + " -", &theirSound));

        // The queue left alone keeps its maximum and two seconds, and the blocks of one packet.
        const size_t videoLimit = 1U + 50U + 2U;
        const size_t audioLimit = 30U + 2U * 48000U / c.blockSampleCount + 1U + 2U;
        for (const bool pictures : {true, false})
        {
            SCOPED_TRACE(pictures ? "pictures only" : "sound only");
            // Once from the opening and once from a seek to the start.
            for (const bool seek : {false, true})
            {
                SCOPED_TRACE(seek ? "after a seek" : "from the opening");
                auto reader = open(fileName);
                ASSERT_EQ(1U, reader->getInfo().get().audio.size());
                if (seek)
                {
                    reader->seek(0, IO::Direction::Forward);
                }
                const TakenAlone taken = takeAlone(*reader, pictures);
                ASSERT_TRUE(taken.finished);
                EXPECT_LE(taken.untakenMax, pictures ? audioLimit : videoLimit);
                if (pictures)
                {
                    ASSERT_EQ(theirs.count(), taken.video.size());
                    for (size_t n = 0; n < taken.video.size(); ++n)
                    {
                        EXPECT_EQ(static_cast<int64_t>(n), taken.video[n].frame);
                        EXPECT_LE(theirs.differenceTo(*taken.video[n].image, static_cast<int>(n)), 3) << n;
                    }
                }
                else
                {
                    EXPECT_EQ(theirSound.size(), taken.sound.size());
                    EXPECT_TRUE(theirSound == taken.sound);
                }
            }
        }
    }
}

TEST_F(FFmpegTest, DamagedFilesEndWithoutHanging)
{
    const std::string good = movieWithSound();
    std::ifstream in(good, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case
    {
        std::string name;
        std::function<std::vector<char>(std::vector<char>)> damage;
    };
    const std::vector<Case> cases = {
        {"half", [](std::vector<char> b) { return std::vector<char>(b.begin(), b.begin() + b.size() / 2); }},
        {"header", [](std::vector<char> b) { return std::vector<char>(b.begin(), b.begin() + 200); }},
        {"overwritten",
         [](std::vector<char> b)
         {
             std::fill(b.begin() + b.size() / 3, b.begin() + b.size() / 3 + 64, char(0xff));
             return b;
         }},
        {"scrambled", [](std::vector<char> b)
         {
             for (size_t i = 300; i < b.size(); i += 37)
             {
                 b[i] = static_cast<char>(b[i] ^ 0x5a);
             }
             return b;
         }}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name + ".mkv");
        const auto damaged = c.damage(bytes);
        std::ofstream(fileName, std::ios::binary)
            .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        auto reader = open(fileName);
        auto future = reader->getInfo();
        ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(10)));
        IO::Info info;
        try
        {
            info = future.get();
        }
        catch (const Core::FileSystem::Error&)
        {
            continue;
        }
        const Delivered delivered = drain(*reader);
        EXPECT_TRUE(delivered.finished);
        EXPECT_LE(delivered.video.size(), 8U);
        for (const auto& frame : delivered.video)
        {
            ASSERT_TRUE(frame.image);
            EXPECT_EQ(info.video[0].info, frame.image->getInfo());
        }
        // Seeking a damaged file ends as well.
        reader->seek(4, IO::Direction::Forward);
        EXPECT_TRUE(drain(*reader).finished);
    }
}

TEST_F(FFmpegTest, TrackEndingEarlyDoesNotFillMemory)
{
    const std::string fileName = dir.file("short-sound.mkv");
    Movie movie;
    movie.video = patternVideo(150, 8, 8);
    movie.audio.push_back(patternAudio(2, 4800));
    writeMovie(fileName, movie);

    auto reader = open(fileName);
    ASSERT_EQ(1U, reader->getInfo().get().video.size());
    // Nobody takes frames: once the sound has ended the pictures stop two seconds ahead of the
    // queue's maximum, instead of the whole movie being decoded.
    const auto videoCount = [&]
    {
        std::lock_guard<std::mutex> lock(reader->getMutex());
        return reader->getVideoQueue().getFrameCount();
    };
    // The limit: the maximum, two seconds at 24 frames per second, the packet that passed it, and
    // after a seek the ordinary read that follows the catch-up.
    const size_t limit = 1U + 48U + 2U;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(videoCount(), limit);
    EXPECT_GE(videoCount(), 48U);

    // The same holds while catching up after a seek that the sound never reaches.
    reader->seek(20, IO::Direction::Forward);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(videoCount(), limit);

    const Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    ASSERT_FALSE(delivered.video.empty());
    EXPECT_EQ(20, delivered.video.front().frame);
    EXPECT_EQ(149, delivered.video.back().frame);
    EXPECT_EQ(130U, delivered.video.size());
}

TEST_F(FFmpegTest, SoundAfterTheLastPictureWaitsForRoomAfterASeek)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Pictures for one second, sound for ten: no picture comes at a target past the pictures, and
    // the sound that follows waits for the consumer instead of being decoded into memory.
    const std::string fileName = dir.file("short-pictures.mkv");
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25:duration=1 -f lavfi "
                            "-i sine=sample_rate=48000:duration=10 -c:v mpeg2video -c:a mp2 '" +
                            fileName + "'"));
    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    ASSERT_EQ(1U, info.video.size());
    ASSERT_EQ(1U, info.audio.size());
    reader->seek(5 * 25, IO::Direction::Forward);
    // The limit: the queue's maximum, two seconds of 1152-sample blocks, and the blocks of the
    // packet that passed it.
    const size_t limit = 30U + 2U * 48000U / 1152U + 1U + 2U;
    // A loaded machine (a sanitizer build, tests side by side) may take longer than the pause
    // below to reach the queue's maximum; the reader is then given time to pass the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        {
            std::lock_guard<std::mutex> lock(reader->getMutex());
            if (reader->getAudioQueue().getFrameCount() >= 30U)
            {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> lock(reader->getMutex());
        EXPECT_LE(reader->getAudioQueue().getFrameCount(), limit);
        EXPECT_GE(reader->getAudioQueue().getFrameCount(), 30U);
    }

    // Taken, the sound goes on from the target to the end.
    const Delivered delivered = drain(*reader);
    ASSERT_TRUE(delivered.finished);
    EXPECT_TRUE(delivered.video.empty());
    size_t sampleCount = 0;
    for (const auto& block : delivered.audio)
    {
        sampleCount += block->getInfo().sampleCount;
    }
    EXPECT_NEAR(5.0 * 48000.0, static_cast<double>(sampleCount), 2.0 * 1152.0);
}

TEST_F(FFmpegTest, DestroyedWhileOpening)
{
    const std::string fileName = movieWithSound();
    for (int i = 0; i < 3; ++i)
    {
        auto reader = open(fileName);
        auto future = reader->getInfo();
        reader.reset();
        // Either the opening finished first, or the promise was broken; nothing hangs.
        try
        {
            future.get();
        }
        catch (const std::future_error&)
        {
        }
    }
}

TEST_F(FFmpegTest, UsersOfOneStreamGetAllOfItWhateverTheOtherDoes)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    const std::string pictures = "-f lavfi -i testsrc=size=64x48:rate=25:duration=";
    const std::string sound = "-f lavfi -i sine=sample_rate=48000:duration=";
    struct Case
    {
        std::string name;
        std::string inputs;
        IO::ReadStreams streams;
        bool takesPictures;
        //! A seek before taking anything, Frame::invalid for none.
        int64_t seek;
        //! The most the untaken queue may hold.
        size_t untakenMax;
        //! How long after the first picture the sound starts.
        double soundLate = 0.0;
    };
    const size_t hdFrameCount = 64 * 1024 * 1024 / (1280 * 720 * 4);
    const std::vector<Case> cases = {
        // The user's own stream starts after the other has filled its queue far past its limit.
        {"late-sound.mkv", pictures + "6 -itsoffset 2.5 " + sound + "3.5 -c:v mpeg2video -c:a mp2",
         IO::ReadStreams::Audio, false, Core::Frame::invalid, 0, 2.5},
        {"late-pictures.mp4",
         sound + "6 -itsoffset 4 " + pictures + "2 -map 1:v -map 0:a -c:v mpeg4 -c:a aac",
         IO::ReadStreams::Video, true, Core::Frame::invalid, 0},
        // A seek past the end of the user's own stream, while the other goes on.
        {"short-sound.mkv", pictures + "6 " + sound + "1 -c:v mpeg2video -c:a mp2", IO::ReadStreams::Audio,
         false, 100, 0},
        {"short-pictures.mkv", pictures + "1 " + sound + "6 -c:v mpeg2video -c:a mp2", IO::ReadStreams::Video,
         true, 75, 0},
        // A user that does not say so, whose pops tell: the pictures it leaves are held in bytes,
        // a few HD pictures rather than two seconds of them.
        {"hd.mkv",
         "-f lavfi -i testsrc=size=1280x720:rate=25:duration=3 " + sound + "3 -c:v mpeg2video -c:a mp2",
         IO::ReadStreams::VideoAndAudio, false, Core::Frame::invalid, 1U + hdFrameCount + 2U}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + c.inputs + " '" + fileName + "'"));
        IO::ReadOptions options;
        options.streams = c.streams;
        auto reader = open(fileName, options);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        ASSERT_EQ(1U, info.audio.size());
        if (c.seek != Core::Frame::invalid)
        {
            reader->seek(c.seek, IO::Direction::Forward);
        }
        const TakenAlone taken = takeAlone(*reader, c.takesPictures);
        ASSERT_TRUE(taken.finished);
        EXPECT_LE(taken.untakenMax, c.untakenMax);
        if (c.seek != Core::Frame::invalid)
        {
            // Nothing of the user's stream lies past the target.
            EXPECT_TRUE(taken.video.empty());
            EXPECT_TRUE(taken.sound.empty());
        }
        else if (c.takesPictures)
        {
            const TheirPictures theirs(fileName, 64, 48);
            ASSERT_EQ(theirs.count(), taken.video.size());
            for (size_t n = 0; n < taken.video.size(); ++n)
            {
                EXPECT_LE(theirs.differenceTo(*taken.video[n].image, static_cast<int>(n)), 3) << n;
            }
        }
        else
        {
            std::string theirSound;
            ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -map 0:a -f s16le -",
                                            &theirSound));
            expectSoundAfterSilence(taken.sound, theirSound, c.soundLate, 48000, 2);
        }
    }
}

TEST_F(FFmpegTest, StreamsThatStartLateAreOpenedAsFFmpegDecodesThem)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Each stream starts after the five seconds that FFmpeg probes by default, some after a minute;
    // ffmpeg decodes them all when it probes as far (the transport stream's pictures only then).
    const std::string probe = "-analyzeduration 3600M -probesize 100M ";
    const std::string pictures = "-f lavfi -i testsrc=size=64x48:rate=25:duration=";
    const std::string sound = "-f lavfi -i sine=sample_rate=48000:duration=";
    struct Case
    {
        std::string name;
        std::string inputs;
        std::string rawFormat;
        //! How long after the first picture the sound starts.
        double soundLate = 0.0;
    };
    const std::vector<Case> cases = {
        {"late-pictures.mkv", "-itsoffset 6 " + pictures + "2 " + sound + "10 -c:v mpeg4 -c:a aac", "f32le"},
        {"late-pictures.ts", "-itsoffset 20 " + pictures + "2 " + sound + "25 -c:v mpeg2video -c:a mp2",
         "s16le"},
        {"late-sound.ts", pictures + "12 -itsoffset 10 " + sound + "2 -c:v mpeg2video -c:a ac3", "f32le",
         10.0},
        {"later-pictures.mkv", "-itsoffset 65 " + pictures + "2 " + sound + "67 -c:v mpeg4 -c:a mp2",
         "s16le"},
        {"later-sound.ts", pictures + "72 -itsoffset 70 " + sound + "2 -c:v mpeg2video -c:a mp2", "s16le",
         70.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + c.inputs + " '" + fileName + "'"));
        std::string theirPictures;
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error " + probe + "-i '" + fileName +
                                            "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgba -",
                                        &theirPictures));
        std::string theirSound;
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error " + probe + "-i '" + fileName + "' -map 0:a -f " +
                                            c.rawFormat + " -",
                                        &theirSound));
        const size_t pictureCount = theirPictures.size() / (64 * 48 * 4);
        ASSERT_GT(pictureCount, 0U);
        ASSERT_FALSE(theirSound.empty());

        IO::ReadOptions options;
        options.videoQueueSize = 400;
        auto reader = open(fileName, options);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        ASSERT_EQ(1U, info.audio.size());
        // The published range holds the pictures.
        ASSERT_EQ(1U, info.video[0].sequence.ranges.size());
        EXPECT_EQ(static_cast<int64_t>(pictureCount), info.video[0].sequence.ranges[0].max);
        const Delivered all = drain(*reader);
        ASSERT_TRUE(all.finished);
        ASSERT_EQ(pictureCount, all.video.size());
        for (size_t n = 0; n < pictureCount; ++n)
        {
            EXPECT_EQ(static_cast<int64_t>(n), all.video[n].frame);
            EXPECT_EQ(0, std::memcmp(all.video[n].image->getData(), theirPictures.data() + n * 64 * 48 * 4,
                                     64 * 48 * 4))
                << n;
        }
        expectSoundAfterSilence(bytesOf(all.audio), theirSound, c.soundLate, 48000,
                                "f32le" == c.rawFormat ? 4 : 2);
    }
}

TEST_F(FFmpegTest, SeeksAtOrBeforeTheStartLandOnTheFirstPictureAndSample)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    const std::string pictures = "-f lavfi -i testsrc=size=64x48:rate=25:duration=3 ";
    const std::string sound = "-f lavfi -i sine=sample_rate=44100:duration=3 ";
    struct Case
    {
        std::string name;
        std::string inputs;
        std::string rawFormat = "f32le";
    };
    // The demuxers of AVI and MP3 refuse times before their first entry, and FLV's pictures start
    // at 25 ms, before which it refuses too; the pictures of the Matroska file start after its
    // sound, where a seek in the pictures would land.
    const std::vector<Case> cases = {
        {"start.avi", pictures + sound + "-c:v mpeg4 -c:a libmp3lame"},
        {"start.mp3", sound + "-c:a libmp3lame"},
        {"start.flv", pictures + sound + "-c:v flv -c:a libmp3lame"},
        {"start.mkv", "-itsoffset 1 " + pictures + sound + "-c:v mpeg4 -c:a aac"},
        {"start.ts", pictures + sound + "-c:v mpeg2video -c:a mp2", "s16le"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + c.inputs + " '" + fileName + "'"));
        std::string theirSound;
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -i '" + fileName + "' -map 0:a -f " + c.rawFormat + " -", &theirSound));
        IO::ReadOptions options;
        options.videoQueueSize = 100;
        auto reader = open(fileName, options);
        const IO::Info info = reader->getInfo().get();
        const Delivered opened = drain(*reader);
        ASSERT_TRUE(opened.finished);
        if (!info.video.empty())
        {
            ASSERT_EQ(TheirPictures(fileName, 64, 48).count(), opened.video.size());
            EXPECT_EQ(0, opened.video.front().frame);
        }
        EXPECT_TRUE(theirSound == bytesOf(opened.audio));
        for (const int64_t target : {int64_t(-1), int64_t(0), int64_t(-100), int64_t(0)})
        {
            SCOPED_TRACE(target);
            reader->seek(target, IO::Direction::Forward);
            const Delivered delivered = drain(*reader);
            ASSERT_TRUE(delivered.finished);
            ASSERT_EQ(opened.video.size(), delivered.video.size());
            for (size_t n = 0; n < delivered.video.size(); ++n)
            {
                // The pictures of the opening, which are ffmpeg's.
                EXPECT_EQ(opened.video[n].frame, delivered.video[n].frame);
                const auto& image = *delivered.video[n].image;
                EXPECT_EQ(0, std::memcmp(image.getData(), opened.video[n].image->getData(),
                                         image.getDataByteCount()))
                    << n;
            }
            EXPECT_EQ(theirSound.size(), bytesOf(delivered.audio).size());
            EXPECT_TRUE(theirSound == bytesOf(delivered.audio));
        }
    }
}

TEST_F(FFmpegTest, CutMoviesKeepTheirLastPicturesWithDecoderThreads)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // A faststart MP4 cut at two thirds, as an interrupted download leaves it: drained, a decoder
    // with frame threads gives the damaged picture's error and then the pictures after it.
    const std::string whole = dir.file("whole.mp4");
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f "
                            "lavfi -i sine=sample_rate=48000:duration=2 -c:v libx264 -c:a aac -movflags "
                            "+faststart '" +
                            whole + "'"));
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string fileName = dir.file("cut.mp4");
    std::ofstream(fileName, std::ios::binary) << bytes.substr(0, bytes.size() * 66 / 100);
    for (const int threads : {1, 4})
    {
        SCOPED_TRACE(threads);
        const TheirPictures theirs(fileName, 320, 240);
        ASSERT_GT(theirs.count(), 0U);
        plugin->setOptions(
            picojson::value(picojson::object{{"ThreadCount", picojson::value(std::to_string(threads))}}));
        IO::ReadOptions options;
        options.videoQueueSize = 100;
        auto reader = open(fileName, options);
        ASSERT_EQ(1U, reader->getInfo().get().video.size());
        const Delivered all = drain(*reader);
        ASSERT_TRUE(all.finished);
        ASSERT_EQ(theirs.count(), all.video.size());
        for (size_t n = 0; n < all.video.size(); ++n)
        {
            EXPECT_EQ(static_cast<int>(n), theirs.frameOf(*all.video[n].image)) << n;
        }
    }
}

TEST_F(FFmpegTest, PublishedRangeHoldsThePositionsOfThePictures)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // MP4 and MOV count a stream's duration in decoding times and cut a copy with an edit list, AVI
    // has no presentation times, and a program stream or an FLV has no index to look the last
    // pictures up in: the pictures must still run from position 0 to the end of the range, at the
    // positions that seeks take.
    const std::string whole = dir.file("whole.mp4");
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=8 -f "
                            "lavfi -i sine=sample_rate=48000:duration=8 -c:v libx264 -g 25 -c:a aac '" +
                            whole + "'"));
    struct Case
    {
        std::string name;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        // Cut between key frames: the pictures before the cut are decoded and left out.
        {"cut.mp4", "-ss 1.3 -i '" + whole + "' -c copy"},
        {"cut-both-ends.mov", "-ss 1.3 -i '" + whole + "' -t 3.3 -c copy"},
        // A variable rate with B-frames, the last pictures five frames apart: they are shown past
        // the end of the decoding times.
        {"variable.mp4", "-f lavfi -i testsrc=size=64x48:rate=30:duration=10 -vf "
                         "\"setpts='(N+floor(N/7)+if(gt(N,290),(N-290)*4,0))/30/TB'\" -fps_mode vfr "
                         "-c:v libx264"},
        // AVI keeps decoding times alone: a decoder that reorders B-frames gives each picture the
        // time of a later packet.
        {"b-frames.avi", "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -c:v mpeg4 -bf 2"},
        {"h264.avi", "-i '" + whole + "' -an -c copy"},
        // A program stream times a few pictures of each packet, and the demuxer's duration is
        // that of the last timed one.
        {"b-frames.mpg", "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -c:v mpeg2video -bf 2"},
        {"mpeg1.mpg", "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -c:v mpeg1video -bf 2"},
        {"sound.vob", "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -f lavfi -i "
                      "sine=sample_rate=48000:duration=4 -c:v mpeg2video -bf 2 -c:a mp2 -f vob"},
        // FLV's duration runs from 0, while B-frames start the pictures later.
        {"h264.flv", "-i '" + whole + "' -an -c copy"},
        {"flv1.flv", "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 -c:v flv"},
        // Without B-frames, at a rate of NTSC.
        {"ntsc.mpg", "-f lavfi -i testsrc=size=64x48:rate=30000/1001:duration=4 -c:v mpeg2video -bf 0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + c.arguments + " '" + fileName + "'"));
        std::string theirs;
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -i '" + fileName +
                                            "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgba -",
                                        &theirs));
        const size_t pictureBytes = 64 * 48 * 4;
        ASSERT_GT(theirs.size(), 0U);

        IO::ReadOptions options;
        options.videoQueueSize = 400;
        auto reader = open(fileName, options);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        ASSERT_EQ(1U, info.video[0].sequence.ranges.size());
        const int64_t frameCount = info.video[0].sequence.ranges[0].max;
        const Delivered all = drain(*reader);
        ASSERT_TRUE(all.finished);
        ASSERT_EQ(theirs.size() / pictureBytes, all.video.size());
        EXPECT_EQ(0, all.video.front().frame);
        for (size_t n = 0; n < all.video.size(); ++n)
        {
            EXPECT_EQ(
                0, std::memcmp(all.video[n].image->getData(), theirs.data() + n * pictureBytes, pictureBytes))
                << n;
            if (n > 0)
            {
                EXPECT_LT(all.video[n - 1].frame, all.video[n].frame) << n;
            }
        }
        // Positions 0 to the frame count less one, the last of them the last picture's.
        EXPECT_EQ(frameCount - 1, all.video.back().frame);

        for (const size_t n : {all.video.size() - 1, all.video.size() / 2, size_t(1), all.video.size() - 2})
        {
            const IO::VideoFrame& picture = all.video[n];
            SCOPED_TRACE(picture.frame);
            reader->seek(picture.frame, IO::Direction::Forward);
            const Delivered delivered = drain(*reader);
            ASSERT_TRUE(delivered.finished);
            ASSERT_EQ(all.video.size() - n, delivered.video.size());
            EXPECT_EQ(picture.frame, delivered.video.front().frame);
            EXPECT_EQ(0, std::memcmp(delivered.video.front().image->getData(), picture.image->getData(),
                                     pictureBytes));
        }
    }
}

TEST_F(FFmpegTest, SoundAfterAMovieSeekStartsWithTheSoughtPicture)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Noise, whose samples nowhere repeat: after a seek the sound is ffmpeg's decode of the whole
    // file from the sought picture's time on, within a millisecond, as ffmpeg's accurate seek
    // gives it; also for a client of the sound alone, whose demuxer (a transport stream's) lands
    // on the target itself, with no warm-up of the decoder. The MP2 decoder carries its rounding
    // from one block to the next, so that its sound after a seek differs from the whole file's by
    // a step of the last bit at most.
    const int rate = 48000;
    const int channels = 2;
    struct Case
    {
        std::string name;
        std::string codecs;
        IO::ReadStreams streams;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"noise.mov", "-c:v libx264 -g 12 -c:a pcm_s16le", IO::ReadStreams::VideoAndAudio, 0},
        {"noise.mkv", "-c:v libx264 -g 12 -c:a pcm_s16le", IO::ReadStreams::VideoAndAudio, 0},
        {"noise.ts", "-c:v mpeg2video -g 12 -c:a mp2", IO::ReadStreams::Audio, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=4 -f lavfi -i "
            "anoisesrc=sample_rate=48000:seed=5:amplitude=0.5:duration=4 -ac 2 " +
            c.codecs + " '" + fileName + "'"));
        std::string theirSound;
        ASSERT_TRUE(
            FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -map 0:a -f s16le -", &theirSound));
        std::vector<int16_t> theirs(theirSound.size() / 2);
        std::memcpy(theirs.data(), theirSound.data(), theirs.size() * 2);
        IO::ReadOptions options;
        options.streams = c.streams;
        auto reader = open(fileName, options);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.audio.size());
        ASSERT_EQ(1U, info.video.size());
        const int speed = info.video[0].speed.num / info.video[0].speed.den;
        // ffmpeg's decode starts with the sound, which a transport stream starts a little before
        // the pictures.
        const auto startOf = [&](const std::string& stream)
        {
            std::string out;
            EXPECT_TRUE(FormatTest::runTool("ffprobe -v error -select_streams " + stream +
                                                " -show_entries stream=start_time -of default=nw=1:nk=1 '" +
                                                fileName + "'",
                                            &out));
            // ffprobe prints the C locale's numbers, whatever locale this process was given.
            double start = 0.0;
            EXPECT_EQ(std::errc(), std::from_chars(out.data(), out.data() + out.size(), start).ec) << out;
            return start;
        };
        const double videoStart = startOf("v:0");
        const double audioStart = startOf("a:0");
        const int64_t soundBefore = std::llround((videoStart - audioStart) * rate);
        for (const int64_t target :
             {int64_t(7), int64_t(13), int64_t(26), int64_t(50), int64_t(61), int64_t(33), int64_t(80)})
        {
            SCOPED_TRACE(target);
            reader->seek(target, IO::Direction::Forward);
            const std::vector<int16_t> sound = samplesOf<int16_t>(drain(*reader).audio);
            ASSERT_GT(sound.size(), 960U * channels);
            // The samples of one sample frame after another from a sample frame of theirs on.
            const auto matches = [&](int64_t from, size_t count)
            {
                if (from < 0 || static_cast<size_t>(from) * channels + count > theirs.size())
                {
                    return false;
                }
                for (size_t i = 0; i < count; ++i)
                {
                    if (std::abs(theirs[static_cast<size_t>(from) * channels + i] - sound[i]) > c.tolerance)
                    {
                        return false;
                    }
                }
                return true;
            };
            const int64_t expected = target * rate / speed + soundBefore;
            std::optional<int64_t> found;
            for (int64_t d = -rate / 1000; d <= rate / 1000 && !found; ++d)
            {
                if (matches(expected + d, 960 * channels))
                {
                    found = expected + d;
                }
            }
            ASSERT_TRUE(found);
            EXPECT_EQ(theirs.size(), static_cast<size_t>(*found) * channels + sound.size());
            EXPECT_TRUE(matches(*found, sound.size()));
        }
    }
}

TEST_F(FFmpegTest, SeeksAfterTheFileWasReplacedNeverCrash)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // A player that loops seeks to the start every loop, and a render may overwrite the file it
    // plays. The reader keeps reading what it has open until it must open the file again; what it
    // cannot open again in the same layout ends the queues, as a file that cannot be opened does.
    const std::string sound = "-f lavfi -i sine=sample_rate=44100:duration=2 ";
    const std::string pictures = "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 ";
    // A WAV of a codec that FFmpeg does not know: it opens, but no decoder opens on it.
    const std::string unknownCodec =
        std::string("RIFF") + std::string("\x28\x10\0\0", 4) + "WAVEfmt " +
        std::string("\x10\0\0\0\x77\x77\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0", 20) + "data" +
        std::string("\0\x10\0\0", 4) + std::string(4096, '\x11');
    struct Case
    {
        std::string name;
        std::string inputs;
        //! What replaces the file: "unknown", "folder", "nothing", "cut" (its first tenth) or the
        //! ffmpeg inputs of another file.
        std::string replacement;
        //! Whether the reader can still deliver after the seek.
        bool delivers;
    };
    const std::vector<Case> cases = {
        {"unknown.mp3", sound + "-c:a libmp3lame", "unknown", false},
        {"unknown.mkv", pictures + sound + "-c:v mpeg4 -c:a mp2", "unknown", false},
        {"layout.mp3", sound + "-c:a libmp3lame", pictures + sound + "-c:v mpeg4 -c:a libmp3lame -f matroska",
         false},
        {"layout.mkv", pictures + sound + "-c:v mpeg4 -c:a mp2", sound + "-c:a mp2 -f wav", false},
        {"folder.mkv", pictures + sound + "-c:v mpeg4 -c:a mp2", "folder", false},
        {"nothing.mp3", sound + "-c:a libmp3lame", "nothing", false},
        {"cut.mkv", pictures + sound + "-c:v mpeg4 -c:a mp2", "cut", true},
        {"same.mp3", sound + "-c:a libmp3lame", sound + "-c:a libmp3lame -b:a 64k", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + c.inputs + " '" + fileName + "'"));
        IO::ReadOptions options;
        options.videoQueueSize = 100;
        auto reader = open(fileName, options);
        ASSERT_NO_THROW(reader->getInfo().get());
        ASSERT_TRUE(drain(*reader).finished);

        const std::string other = dir.file("other-" + c.name);
        if ("unknown" == c.replacement)
        {
            dir.write("other-" + c.name, unknownCodec);
        }
        else if ("cut" == c.replacement)
        {
            std::ifstream in(fileName, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            dir.write("other-" + c.name, bytes.substr(0, bytes.size() / 10));
        }
        else if (c.replacement != "folder" && c.replacement != "nothing")
        {
            ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + c.replacement + " '" + other + "'"));
        }
        if ("folder" == c.replacement || "nothing" == c.replacement)
        {
            ASSERT_EQ(0, std::remove(fileName.c_str()));
            if ("folder" == c.replacement)
            {
                ASSERT_EQ(0, ::mkdir(fileName.c_str(), 0700));
            }
        }
        else
        {
            ASSERT_EQ(0, std::rename(other.c_str(), fileName.c_str()));
        }

        // Seeks at the start open the file again; the others keep to what is open, or end.
        for (const int64_t target : {int64_t(0), int64_t(10), int64_t(0), int64_t(-5)})
        {
            SCOPED_TRACE(target);
            reader->seek(target, IO::Direction::Forward);
            const Delivered delivered = drain(*reader);
            ASSERT_TRUE(delivered.finished);
            if (!c.delivers)
            {
                EXPECT_TRUE(delivered.video.empty());
                EXPECT_TRUE(delivered.audio.empty());
            }
        }
        EXPECT_TRUE(reader->isRunning());
        reader.reset();
        if ("folder" == c.replacement)
        {
            ::rmdir(fileName.c_str());
        }
    }
}

TEST_F(FFmpegTest, PausedPlayersGetTheirFirstFramesWithinBounds)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // A player before its first frame, or paused, takes nothing: it still gets the first picture
    // and the first sound block however far apart the file stores them, and what it is given
    // stays within the bounds in bytes; taken afterwards, everything arrives.
    const std::string sound = "-f lavfi -i sine=sample_rate=48000:duration=";
    struct Case
    {
        std::string name;
        std::string inputs;
        int w;
        int h;
        //! The most pictures the queue may hold while nothing is taken.
        size_t picturesMax;
        //! How long after the first picture the sound starts.
        double soundLate = 0.0;
    };
    const size_t hdAhead = 128 * 1024 * 1024 / (1920 * 1080 * 4);
    const std::vector<Case> cases = {
        // Sound four seconds before the first picture.
        {"early-sound.mkv",
         sound + "7 -itsoffset 4 -f lavfi -i testsrc=size=64x48:rate=25:duration=3 -map 1:v "
                 "-map 0:a -c:v mpeg4 -c:a mp2",
         64, 48, 1U + 50U + 1U},
        // HD pictures two and a half seconds before the first sound.
        {"late-sound.mkv",
         "-f lavfi -i testsrc=size=1920x1080:rate=25:duration=3.5 -itsoffset 2.5 " + sound +
             "1 -c:v mpeg2video -c:a mp2",
         1920, 1080, 1U + hdAhead + 1U, 2.5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + c.inputs + " '" + fileName + "'"));
        std::string theirSound;
        ASSERT_TRUE(
            FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -map 0:a -f s16le -", &theirSound));
        const size_t theirPictures = TheirPictures(fileName, c.w, c.h).count();
        auto reader = open(fileName);
        ASSERT_EQ(1U, reader->getInfo().get().audio.size());
        for (const bool seek : {false, true})
        {
            SCOPED_TRACE(seek);
            if (seek)
            {
                reader->seek(0, IO::Direction::Forward);
            }
            size_t picturesMax = 0;
            const bool both = waitFor(
                [&]
                {
                    std::lock_guard<std::mutex> lock(reader->getMutex());
                    picturesMax = std::max(picturesMax, reader->getVideoQueue().getFrameCount());
                    return reader->getVideoQueue().hasFrames() && reader->getAudioQueue().hasFrames();
                },
                std::chrono::milliseconds(10000));
            EXPECT_TRUE(both);
            // Given time to run ahead, it stays within its bounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            {
                std::lock_guard<std::mutex> lock(reader->getMutex());
                picturesMax = std::max(picturesMax, reader->getVideoQueue().getFrameCount());
                if (reader->getVideoQueue().hasFrames())
                {
                    EXPECT_EQ(0, reader->getVideoQueue().getFrame().frame);
                }
            }
            EXPECT_LE(picturesMax, c.picturesMax);
            const Delivered all = drain(*reader, std::chrono::milliseconds(20000));
            ASSERT_TRUE(all.finished);
            EXPECT_EQ(theirPictures, all.video.size());
            expectSoundAfterSilence(bytesOf(all.audio), theirSound, c.soundLate, 48000, 2);
        }
    }
}

TEST_F(FFmpegTest, SoundThatStartsLateIsPutInItsPlace)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Pictures from 0 s, noise from 2 s: the blocks carry no time, so silence goes before the sound
    // up to its start, from the opening and after seeks before it; past it the sound is cut to the
    // sought picture.
    const int rate = 48000;
    const size_t sampleFrameBytes = 4;
    const std::string fileName = dir.file("late-sound.mov");
    ASSERT_TRUE(FormatTest::runTool(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=4 -itsoffset 2 -f lavfi -i "
        "anoisesrc=sample_rate=48000:seed=5:amplitude=0.5:duration=2 -ac 2 -c:v mpeg4 -c:a pcm_s16le '" +
        fileName + "'"));
    std::string theirSound;
    ASSERT_TRUE(
        FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -map 0:a -f s16le -", &theirSound));
    ASSERT_EQ(2U * rate * sampleFrameBytes, theirSound.size());
    auto reader = open(fileName);
    ASSERT_EQ(1U, reader->getInfo().get().audio.size());
    for (const int64_t target : {int64_t(Core::Frame::invalid), int64_t(47), int64_t(0), int64_t(75)})
    {
        SCOPED_TRACE(target);
        if (target != Core::Frame::invalid)
        {
            reader->seek(target, IO::Direction::Forward);
        }
        const std::string sound = bytesOf(drain(*reader).audio);
        const int64_t from = std::max(target, int64_t(0)) * rate / 25;
        const size_t silence = static_cast<size_t>(std::max(2 * rate - from, int64_t(0))) * sampleFrameBytes;
        const size_t skipped = static_cast<size_t>(std::max(from - 2 * rate, int64_t(0))) * sampleFrameBytes;
        ASSERT_EQ(silence + theirSound.size() - skipped, sound.size());
        EXPECT_EQ(std::string(silence, '\0'), sound.substr(0, silence));
        EXPECT_TRUE(theirSound.substr(skipped) == sound.substr(silence));
    }
}

TEST_F(FFmpegTest, SeeksInSoundFilesLandOnTheTarget)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Noise, whose samples nowhere repeat: after a seek the sound is ffmpeg's decode of the whole
    // file from the target's time on (frames of the default speed), within 16 samples, as ffmpeg's
    // accurate seek gives it.
    const int rate = 48000;
    const int64_t speed = Core::Time::Speed().num / Core::Time::Speed().den;
    struct Case
    {
        std::string name;
        std::string codec;
        std::string rawFormat;
        size_t sampleFrameBytes;
    };
    const std::vector<Case> cases = {{"noise-flac.mkv", "flac -sample_fmt s16", "s16le", 4},
                                     {"noise-aac.mkv", "aac -aac_pns 0", "f32le", 8},
                                     {"noise.wav", "pcm_s16le", "s16le", 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(c.name);
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y -f lavfi -i "
                                        "anoisesrc=sample_rate=48000:seed=3:amplitude=0.5:duration=6 -ac 2 "
                                        "-c:a " +
                                        c.codec + " '" + fileName + "'"));
        std::string theirSound;
        ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -i '" + fileName + "' -f " + c.rawFormat + " -",
                                        &theirSound));
        auto reader = open(fileName);
        ASSERT_EQ(1U, reader->getInfo().get().audio.size());
        for (const int64_t target : {int64_t(13), int64_t(40), int64_t(77), int64_t(101)})
        {
            SCOPED_TRACE(target);
            reader->seek(target, IO::Direction::Forward);
            const std::string sound = bytesOf(drain(*reader).audio);
            const size_t compared = 960 * c.sampleFrameBytes;
            ASSERT_GT(sound.size(), compared);
            const int64_t expected = target * rate / speed;
            std::optional<int64_t> found;
            for (int64_t d = -std::min(expected, int64_t(rate / 20)); d <= rate / 20 && !found; ++d)
            {
                const size_t offset = static_cast<size_t>(expected + d) * c.sampleFrameBytes;
                if (0 == theirSound.compare(offset, compared, sound, 0, compared))
                {
                    found = expected + d;
                }
            }
            ASSERT_TRUE(found);
            EXPECT_LE(std::abs(*found - expected), 16) << *found - expected;
            EXPECT_TRUE(theirSound.substr(static_cast<size_t>(*found) * c.sampleFrameBytes) == sound);
        }
    }
}

TEST_F(FFmpegTest, SoundThatChangesItsRatePlaysAtTheFirst)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // A transport stream joined from two, with sound at 44.1 kHz and then at 48 kHz: every block is
    // at the first rate, as ffmpeg's command line delivers it, and the second half is resampled
    // rather than played slow.
    const std::string pictures = "-f lavfi -i testsrc=size=64x48:rate=25:duration=3 ";
    const std::string first = dir.file("first.ts");
    const std::string second = dir.file("second.ts");
    ASSERT_TRUE(FormatTest::runTool(
        "ffmpeg -v error -y " + pictures +
        "-f lavfi -i sine=sample_rate=44100:duration=3 -c:v mpeg2video -c:a mp2 '" + first + "'"));
    ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y " + pictures +
                                    "-f lavfi -i sine=sample_rate=48000:duration=3 -c:v mpeg2video -c:a mp2 "
                                    "-output_ts_offset 3 '" +
                                    second + "'"));
    const std::string fileName = dir.file("joined.ts");
    ASSERT_TRUE(FormatTest::runTool("cat '" + first + "' '" + second + "' > '" + fileName + "'"));

    auto reader = open(fileName);
    const IO::Info info = reader->getInfo().get();
    ASSERT_EQ(1U, info.audio.size());
    EXPECT_EQ(44100U, info.audio[0].info.sampleRate);
    const Delivered all = drain(*reader);
    ASSERT_TRUE(all.finished);
    size_t sampleCount = 0;
    for (const auto& block : all.audio)
    {
        EXPECT_EQ(44100U, block->getInfo().sampleRate);
        sampleCount += block->getInfo().sampleCount;
    }
    EXPECT_NEAR(6.0, static_cast<double>(sampleCount) / 44100.0, 0.05);
    // The pitch stays: the 440 Hz tone crosses zero as often in the second half as in the first.
    const std::vector<int16_t> samples = samplesOf<int16_t>(all.audio);
    const auto crossings = [&](size_t from, size_t to)
    {
        size_t out = 0;
        for (size_t i = from + 1; i < to && i < samples.size(); ++i)
        {
            out += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
        }
        return out;
    };
    EXPECT_NEAR(880.0, static_cast<double>(crossings(44100, 88200)), 10.0);
    EXPECT_NEAR(880.0, static_cast<double>(crossings(4 * 44100, 5 * 44100)), 10.0);
}

TEST_F(FFmpegTest, InAndOutPointsAndLoopAreKeptAsTheSequenceReaderKeepsThem)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // Two seconds at 25 pictures a second, with sound: in and out points 10 and 20 end the queues
    // after picture 20 and the sound of the 11 pictures, or with loop go on from 10; loop alone goes
    // on from the start at the end of the file.
    const std::string fileName = dir.file("points.mkv");
    ASSERT_TRUE(FormatTest::runTool(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi -i "
        "sine=sample_rate=48000:duration=2 -c:v mpeg4 -g 8 -c:a pcm_s16le '" +
        fileName + "'"));
    IO::InOutPoints points;
    points.enabled = true;
    points.in = 10;
    points.out = 20;

    auto reader = open(fileName);
    ASSERT_EQ(1U, reader->getInfo().get().audio.size());
    reader->setInOutPoints(points);
    reader->seek(10, IO::Direction::Forward);
    const Delivered once = drain(*reader);
    ASSERT_TRUE(once.finished);
    std::vector<int64_t> positions;
    for (const auto& frame : once.video)
    {
        positions.push_back(frame.frame);
    }
    std::vector<int64_t> expected(11);
    std::iota(expected.begin(), expected.end(), int64_t(10));
    EXPECT_EQ(expected, positions);
    size_t sampleCount = 0;
    for (const auto& block : once.audio)
    {
        sampleCount += block->getInfo().sampleCount;
    }
    EXPECT_EQ(11U * 48000U / 25U, sampleCount);

    // Taken one picture at a time, as a player does, the pictures wrap at the out point.
    const auto take = [&](size_t count)
    {
        std::vector<int64_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out.size() < count && std::chrono::steady_clock::now() < end)
        {
            {
                std::lock_guard<std::mutex> lock(reader->getMutex());
                if (reader->getVideoQueue().hasFrames())
                {
                    out.push_back(reader->getVideoQueue().popFrame().frame);
                }
                while (reader->getAudioQueue().hasFrames())
                {
                    reader->getAudioQueue().popFrame();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    };
    reader->setLoop(true);
    reader->seek(15, IO::Direction::Forward);
    std::vector<int64_t> looped;
    for (int64_t n = 15; n <= 20; ++n)
    {
        looped.push_back(n);
    }
    for (int i = 0; i < 2; ++i)
    {
        looped.insert(looped.end(), expected.begin(), expected.end());
    }
    EXPECT_EQ(looped, take(looped.size()));

    // Without the points, loop wraps at the end of the file.
    reader->setInOutPoints(IO::InOutPoints());
    reader->seek(45, IO::Direction::Forward);
    std::vector<int64_t> wrapped = {45, 46, 47, 48, 49};
    for (int64_t n = 0; n < 50; ++n)
    {
        wrapped.push_back(n);
    }
    wrapped.push_back(0);
    EXPECT_EQ(wrapped, take(wrapped.size()));
}

TEST_F(FFmpegTest, PicturesAloneAreReadAheadOfTheQueueMaximum)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // A player of the pictures alone, with the default queue of one: without the sound's reading,
    // the reader reads half a second ahead, so that a picture that costs more than most to decode
    // does not come late.
    const std::string fileName = dir.file("pictures.mkv");
    ASSERT_TRUE(FormatTest::runTool(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=24:duration=4 -f lavfi -i "
        "sine=sample_rate=48000:duration=4 -c:v mpeg4 -c:a mp2 '" +
        fileName + "'"));
    for (const IO::ReadStreams streams : {IO::ReadStreams::Video, IO::ReadStreams::VideoAndAudio})
    {
        IO::ReadOptions options;
        options.streams = streams;
        auto reader = open(fileName, options);
        ASSERT_EQ(1U, reader->getInfo().get().video.size());
        const auto count = [&]
        {
            std::lock_guard<std::mutex> lock(reader->getMutex());
            return reader->getVideoQueue().getFrameCount();
        };
        if (IO::ReadStreams::Video == streams)
        {
            // The maximum and half a second, and the pictures of the packet that passed it. With
            // both streams the sound's queue decides how far the reader goes, and how many of
            // those pictures are out of a decoder with frame threads depends on its thread count.
            EXPECT_TRUE(waitFor([&] { return count() >= 13U; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_LE(count(), 1U + 12U + 1U);
        }
        // Taken, every picture comes in order.
        const Delivered all = drain(*reader);
        ASSERT_TRUE(all.finished);
        ASSERT_EQ(96U, all.video.size());
        for (size_t n = 0; n < all.video.size(); ++n)
        {
            EXPECT_EQ(static_cast<int64_t>(n), all.video[n].frame);
        }
    }
}

namespace
{
//! Copies a movie's streams into an MP4 whose video stream carries a display matrix that turns its
//! pictures counterclockwise by the angle, as phones write it (ffmpeg 5 has no option for that).
bool remuxWithDisplayMatrix(const std::string& in, const std::string& out, double counterclockwise)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, in.c_str(), nullptr, nullptr) < 0)
    {
        return false;
    }
    bool ok = avformat_find_stream_info(input, nullptr) >= 0;
    AVFormatContext* output = nullptr;
    ok = ok && avformat_alloc_output_context2(&output, nullptr, "mp4", out.c_str()) >= 0;
    for (unsigned i = 0; ok && i < input->nb_streams; ++i)
    {
        AVStream* stream = avformat_new_stream(output, nullptr);
        ok = stream && avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar) >= 0;
        if (ok)
        {
            stream->codecpar->codec_tag = 0;
            stream->time_base = input->streams[i]->time_base;
            if (AVMEDIA_TYPE_VIDEO == stream->codecpar->codec_type)
            {
                uint8_t* matrix =
                    av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
                ok = matrix != nullptr;
                if (ok)
                {
                    av_display_rotation_set(reinterpret_cast<int32_t*>(matrix), counterclockwise);
                }
            }
        }
    }
    ok = ok && avio_open(&output->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(output, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    while (ok && av_read_frame(input, packet) >= 0)
    {
        av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base,
                             output->streams[packet->stream_index]->time_base);
        ok = av_interleaved_write_frame(output, packet) >= 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    ok = ok && av_write_trailer(output) >= 0;
    if (output)
    {
        if (output->pb)
        {
            avio_closep(&output->pb);
        }
        avformat_free_context(output);
    }
    avformat_close_input(&input);
    return ok;
}
} // namespace

TEST_F(FFmpegTest, PicturesAreTurnedAsTheDisplayMatrixAsks)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    // A 160 x 96 movie shown turned, as ffmpeg turns it by default: the size is published turned,
    // the turn is in the tags, and every picture is ffmpeg's turned picture.
    const std::string source = dir.file("source.mp4");
    ASSERT_TRUE(FormatTest::runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=160x96:rate=25:duration=1 "
                                    "-c:v libx264 -pix_fmt yuv444p '" +
                                    source + "'"));
    struct Case
    {
        double counterclockwise;
        int w;
        int h;
        std::string tag;
    };
    for (const Case& c : {Case{-90.0, 96, 160, "270"}, Case{180.0, 160, 96, "180"}, Case{90.0, 96, 160, "90"},
                          Case{0.0, 160, 96, ""}})
    {
        SCOPED_TRACE(c.counterclockwise);
        const std::string fileName = dir.file("turned" + c.tag + ".mp4");
        ASSERT_TRUE(remuxWithDisplayMatrix(source, fileName, c.counterclockwise));
        const TheirPictures theirs(fileName, c.w, c.h);
        ASSERT_EQ(25U, theirs.count());
        IO::ReadOptions options;
        options.videoQueueSize = 30;
        auto reader = open(fileName, options);
        const IO::Info info = reader->getInfo().get();
        ASSERT_EQ(1U, info.video.size());
        EXPECT_EQ(c.w, info.video[0].info.size.w);
        EXPECT_EQ(c.h, info.video[0].info.size.h);
        if (c.tag.empty())
        {
            EXPECT_FALSE(info.tags.hasTag("rotate"));
        }
        else
        {
            EXPECT_EQ(c.tag, info.tags.getTag("rotate"));
        }
        const Delivered all = drain(*reader);
        ASSERT_TRUE(all.finished);
        ASSERT_EQ(25U, all.video.size());
        for (size_t n = 0; n < all.video.size(); ++n)
        {
            ASSERT_EQ(c.w, all.video[n].image->getInfo().size.w);
            ASSERT_EQ(c.h, all.video[n].image->getInfo().size.h);
            EXPECT_LE(theirs.differenceTo(*all.video[n].image, static_cast<int>(n)), 2) << n;
        }
    }
}
