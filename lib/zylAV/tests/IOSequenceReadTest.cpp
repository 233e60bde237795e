#include <zylAV/IO/ISequenceRead.h>

#include <zylAV/Image/Image.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>
#include <zylCore/LogSystem.h>
#include <zylCore/ResourceSystem.h>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace zyl;
using namespace zyl::AV;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
//! Reads files that only need to exist; each image carries the name of its file as a tag. The
//! thread waits in _readInfo until the test opens the gate, so settings made right after creation
//! hold from the first pass on.
class TestRead : public IO::ISequenceRead
{
public:
    static std::shared_ptr<TestRead> create(const Core::FileSystem::FileInfo& fileInfo,
                                            const IO::ReadOptions& options,
                                            const std::shared_ptr<Core::Context>& context, bool failInfo)
    {
        auto out = _own(new TestRead);
        out->_failInfo = failInfo;
        out->_gate = out->_gatePromise.get_future().share();
        out->_init(fileInfo, options, context->getSystemT<Core::TextSystem>(),
                   context->getSystemT<Core::ResourceSystem>(), context->getSystemT<Core::LogSystem>());
        return out;
    }

    void open()
    {
        if (!_opened.exchange(true))
        {
            _gatePromise.set_value();
        }
    }

    size_t readCount() const { return _readCount; }
    //! The most reads that were ever under way at once.
    size_t mostReadsAtOnce() const { return _mostAtOnce; }
    //! Each read takes this long, so that reads that may overlap do.
    void setReadTime(std::chrono::milliseconds value) { _readTime = value; }
    //! Reading the one file (a file name without its folder) takes this long.
    void setSlowFile(const std::string& file, std::chrono::milliseconds value)
    {
        std::lock_guard<std::mutex> lock(_infoMutex);
        _slowFile = file;
        _slowTime = value;
    }
    size_t readCountOf(const std::string& file) const
    {
        std::lock_guard<std::mutex> lock(_infoMutex);
        const auto i = _reads.find(file);
        return i != _reads.end() ? i->second : 0;
    }
    std::string infoFileName() const
    {
        std::lock_guard<std::mutex> lock(_infoMutex);
        return _infoFileName;
    }
    //! Each read also makes and drops an image of its own, beside its frame's.
    void setScratchImage(bool value) { _scratchImage = value; }
    //! The released buffers of the reader's pool, now and right after a read dropped its own image.
    size_t poolFreeCount() const { return _imagePool->getFreeCount(); }
    size_t poolFreeCountAfterScratch() const { return _freeAfterScratch; }

protected:
    void _finish() override
    {
        // The thread may still wait at the gate.
        open();
        ISequenceRead::_finish();
    }

    IO::Info _readInfo(const std::string& fileName) override
    {
        _gate.wait();
        {
            std::lock_guard<std::mutex> lock(_infoMutex);
            _infoFileName = fileName;
        }
        if (_failInfo)
        {
            throw Core::FileSystem::Error(fileName + ": no information");
        }
        IO::Info out;
        out.fileName = fileName;
        IO::VideoInfo video;
        video.info = Image::Info(4, 2, Image::Type::RGBA_U8);
        video.speed = _speed;
        video.sequence = _sequence;
        out.video.push_back(video);
        return out;
    }

    std::shared_ptr<Image::Image> _readImage(const std::string& fileName) override
    {
        ++_readCount;
        const size_t atOnce = ++_atOnce;
        for (size_t most = _mostAtOnce; atOnce > most && !_mostAtOnce.compare_exchange_weak(most, atOnce);)
        {
        }
        const std::string file = std::filesystem::path(fileName).filename().string();
        std::chrono::milliseconds readTime = _readTime.load();
        {
            std::lock_guard<std::mutex> lock(_infoMutex);
            if (file == _slowFile)
            {
                readTime = _slowTime;
            }
        }
        std::this_thread::sleep_for(readTime);
        --_atOnce;
        {
            std::lock_guard<std::mutex> lock(_infoMutex);
            ++_reads[file];
        }
        if (!std::filesystem::exists(fileName))
        {
            throw Core::FileSystem::Error(fileName + ": missing");
        }
        const Image::Info info(4, 2, Image::Type::RGBA_U8);
        if (_scratchImage)
        {
            Image::Image::create(info);
            _freeAfterScratch = _imagePool->getFreeCount();
        }
        auto out = Image::Image::create(info, _imagePool);
        Tags tags;
        tags.setTag("File", std::filesystem::path(fileName).filename().string());
        out->setTags(tags);
        return out;
    }

private:
    bool _failInfo = false;
    std::atomic<bool> _scratchImage{false};
    std::atomic<size_t> _freeAfterScratch{0};
    std::promise<void> _gatePromise;
    std::shared_future<void> _gate;
    std::atomic<bool> _opened{false};
    std::atomic<size_t> _readCount{0};
    std::atomic<size_t> _atOnce{0};
    std::atomic<size_t> _mostAtOnce{0};
    std::atomic<std::chrono::milliseconds> _readTime{std::chrono::milliseconds(0)};
    mutable std::mutex _infoMutex;
    std::string _infoFileName;
    std::map<std::string, size_t> _reads;
    std::string _slowFile;
    std::chrono::milliseconds _slowTime{0};
};

//! The file of a position in a run of shots numbered from 0001.
std::string shotFile(int64_t position)
{
    std::stringstream ss;
    ss << "shot." << std::setw(4) << std::setfill('0') << position + 1 << ".tst";
    return ss.str();
}

//! What the consumer saw of one frame: its position and the file of its image ("-" for none).
typedef std::pair<int64_t, std::string> Seen;

//! Where the frames go from a seek with the settings made before it.
struct Travel
{
    const char* name;
    bool loop;
    int64_t seek;
    IO::Direction direction;
    IO::InOutPoints inOutPoints;
    std::vector<int64_t> positions;
    bool finished;
};

class IOSequenceReadTest : public Test::IOContextTest
{
protected:
    //! A folder holding the files shot.<frame>.tst of the given names.
    Core::FileSystem::FileInfo sequence(const std::string& number, const std::vector<std::string>& files)
    {
        for (const auto& i : files)
        {
            dir.write("shot." + i + ".tst");
        }
        Core::FileSystem::FileInfo out(Core::FileSystem::Path(dir.file("shot." + number + ".tst")), false);
        out.evalSequence();
        return out;
    }

    //! A folder holding a run of shots from 0001 on.
    Core::FileSystem::FileInfo shots(int64_t size)
    {
        std::vector<std::string> files;
        for (int64_t i = 0; i < size; ++i)
        {
            files.push_back(shotFile(i).substr(5, 4));
        }
        return sequence(shotFile(0).substr(5, 4) + "-" + shotFile(size - 1).substr(5, 4), files);
    }

    std::shared_ptr<TestRead> reader(const Core::FileSystem::FileInfo& fileInfo,
                                     const IO::ReadOptions& options = IO::ReadOptions(),
                                     bool failInfo = false)
    {
        return TestRead::create(fileInfo, options, context, failInfo);
    }

    //! Takes frames until the queue is finished and empty, or until the count is reached.
    static std::vector<Seen> take(IO::IRead& read, size_t count = 100)
    {
        std::vector<Seen> out;
        waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(read.getMutex());
                auto& queue = read.getVideoQueue();
                while (queue.hasFrames() && out.size() < count)
                {
                    const auto frame = queue.popFrame();
                    out.push_back({frame.frame, frame.image ? frame.image->getTags().getTag("File") : "-"});
                }
                return out.size() >= count || (queue.isFinished() && !queue.hasFrames());
            });
        return out;
    }

    //! Whether the reader comes to cache exactly the positions from min to max.
    static bool cachesInTime(IO::IRead& read, int64_t min, int64_t max)
    {
        return waitFor(
            [&]
            {
                const auto frames = read.getCachedFrames();
                return 1u == frames.ranges.size() && min == frames.ranges[0].min &&
                       max == frames.ranges[0].max;
            });
    }

    static bool isFinished(IO::IRead& read)
    {
        std::lock_guard<std::mutex> lock(read.getMutex());
        return read.getVideoQueue().isFinished();
    }

    //! A run from a seek with the settings of the case: the positions that come (as many as the
    //! case lists, or up to the end of the stream when it lists none) and whether the stream
    //! ends. Nothing is read when none comes.
    void travel(const Core::FileSystem::FileInfo& fileInfo, const Travel& c, bool playback, bool cacheEnabled)
    {
        auto read = reader(fileInfo);
        read->setPlayback(playback);
        read->setLoop(c.loop);
        read->setInOutPoints(c.inOutPoints);
        read->setCacheEnabled(cacheEnabled);
        read->setCacheMaxByteCount(SIZE_MAX);
        read->seek(c.seek, c.direction);
        read->open();
        std::vector<int64_t> positions;
        for (const auto& i : take(*read, c.finished ? 100 : c.positions.size()))
        {
            EXPECT_EQ(shotFile(i.first), i.second);
            positions.push_back(i.first);
        }
        EXPECT_EQ(c.positions, positions);
        EXPECT_EQ(c.finished, isFinished(*read));
        if (c.positions.empty())
        {
            EXPECT_EQ(0u, read->readCount());
        }
    }

    zyl::Test::TempDir dir;
};
} // namespace

TEST_F(IOSequenceReadTest, ReadsTheSequenceOnceAndFinishes)
{
    auto read = reader(sequence("0001-0003", {"0001", "0002", "0003"}));
    auto info = read->getInfo();
    read->open();
    const auto value = info.get();
    EXPECT_EQ(dir.file("shot.0001-0003.tst"), value.fileName);
    EXPECT_EQ(dir.file("shot.0001.tst"), read->infoFileName());
    ASSERT_EQ(1u, value.video.size());
    EXPECT_EQ(1u, value.video[0].sequence.ranges.size());

    EXPECT_THAT(take(*read),
                ElementsAre(Seen{0, "shot.0001.tst"}, Seen{1, "shot.0002.tst"}, Seen{2, "shot.0003.tst"}));
    EXPECT_TRUE(isFinished(*read));
    EXPECT_EQ(3u, read->readCount());
    EXPECT_TRUE(read->isRunning());
    EXPECT_THROW(read->getInfo(), std::future_error);
}

// A read makes its frame's image from the reader's pool, which the buffer goes back to once the
// frame is dropped, and no other image: one that the read makes for itself goes back to the heap,
// not into the pool where the next frame would find it.
TEST_F(IOSequenceReadTest, FramesComeFromTheReadersPoolAndNothingElse)
{
    auto read = reader(shots(1));
    read->setCacheEnabled(false);
    read->setScratchImage(true);
    read->open();
    std::shared_ptr<Image::Image> image;
    ASSERT_TRUE(waitFor(
        [&]
        {
            std::lock_guard<std::mutex> lock(read->getMutex());
            auto& queue = read->getVideoQueue();
            if (queue.hasFrames())
                image = queue.popFrame().image;
            return image != nullptr;
        }));
    EXPECT_EQ(0u, read->poolFreeCountAfterScratch());
    EXPECT_EQ(0u, read->poolFreeCount());
    image.reset();
    EXPECT_EQ(1u, read->poolFreeCount());
    // Nor does an image made outside any read.
    Image::Image::create(Image::Info(4, 2, Image::Type::RGBA_U8));
    EXPECT_EQ(1u, read->poolFreeCount());
}

TEST_F(IOSequenceReadTest, PositionsFollowTheRanges)
{
    auto read = reader(sequence("1-3,10", {"1", "2", "3", "10"}));
    read->open();
    EXPECT_THAT(take(*read), ElementsAre(Seen{0, "shot.1.tst"}, Seen{1, "shot.2.tst"}, Seen{2, "shot.3.tst"},
                                         Seen{3, "shot.10.tst"}));
}

TEST_F(IOSequenceReadTest, SeekLoopAndDirection)
{
    const std::vector<Travel> cases = {
        {"LoopForward", true, 1, IO::Direction::Forward, {}, {1, 2, 0, 1, 2, 0, 1}, false},
        {"Reverse", false, 2, IO::Direction::Reverse, {}, {2, 1, 0}, true},
        {"LoopReverse", true, 1, IO::Direction::Reverse, {}, {1, 0, 2, 1, 0}, false},
        // Nothing is read outside the sequence; the stream just ends, however far outside the
        // position lies, whatever the direction and the loop setting.
        {"SeekPastTheEnd", false, 10, IO::Direction::Forward, {}, {}, true},
        {"SeekJustPastTheEnd", false, 3, IO::Direction::Forward, {}, {}, true},
        {"SeekPastTheEndInReverse", false, 4, IO::Direction::Reverse, {}, {}, true},
        {"SeekPastTheEndWithLoop", true, 3, IO::Direction::Forward, {}, {}, true},
        {"SeekBeforeTheStart", false, -1, IO::Direction::Reverse, {}, {}, true},
        {"SeekJustBeforeTheStartForward", false, -1, IO::Direction::Forward, {}, {}, true},
        {"SeekFurtherBeforeTheStartForward", false, -2, IO::Direction::Forward, {}, {}, true},
        {"SeekBeforeTheStartWithLoop", true, -1, IO::Direction::Reverse, {}, {}, true}};
    const auto fileInfo = sequence("0001-0003", {"0001", "0002", "0003"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        travel(fileInfo, c, false, false);
    }
}

TEST_F(IOSequenceReadTest, SeekRevivesAFinishedReader)
{
    auto read = reader(sequence("0001-0003", {"0001", "0002", "0003"}));
    read->open();
    EXPECT_EQ(3u, take(*read).size());
    ASSERT_TRUE(isFinished(*read));
    read->seek(2, IO::Direction::Forward);
    ASSERT_TRUE(waitFor(
        [&]
        {
            std::lock_guard<std::mutex> lock(read->getMutex());
            return read->getVideoQueue().hasFrames();
        }));
    EXPECT_THAT(take(*read, 1), ElementsAre(Seen{2, "shot.0003.tst"}));
    EXPECT_TRUE(waitFor([&] { return isFinished(*read); }));
}

TEST_F(IOSequenceReadTest, SeekAfterTheEndPlaysAgain)
{
    // A player that loops by seeking once the stream has ended, forward or in reverse: the queue
    // is no longer finished as soon as seek returns, and the frames of the new position follow.
    struct Case
    {
        const char* name;
        int64_t seek;
        IO::Direction direction;
        std::vector<int64_t> positions;
    };
    const std::vector<Case> cases = {{"Forward", 0, IO::Direction::Forward, {0, 1, 2}},
                                     {"Reverse", 2, IO::Direction::Reverse, {2, 1, 0}}};
    const auto fileInfo = shots(3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto read = reader(fileInfo);
        read->setPlayback(true);
        read->seek(c.seek, c.direction);
        read->open();
        for (int pass = 0; pass < 20; ++pass)
        {
            SCOPED_TRACE(pass);
            std::vector<int64_t> positions;
            for (const auto& i : take(*read))
            {
                positions.push_back(i.first);
            }
            ASSERT_EQ(c.positions, positions);
            ASSERT_TRUE(isFinished(*read));
            read->seek(c.seek, c.direction);
            ASSERT_FALSE(isFinished(*read));
        }
    }
}

TEST_F(IOSequenceReadTest, InOutPointsAreTheEndsOfTravel)
{
    // Enabled in/out points are the range that playback keeps to: with loop it wraps at out back to
    // in (at in back to out in reverse), without loop the stream ends there. The same with the
    // cache on, which holds the frames of the range.
    const IO::InOutPoints points{true, 2, 5};
    const std::vector<Travel> cases = {
        {"LoopForward", true, 2, IO::Direction::Forward, points, {2, 3, 4, 5, 2, 3, 4, 5, 2}, false},
        {"LoopReverse", true, 5, IO::Direction::Reverse, points, {5, 4, 3, 2, 5, 4, 3, 2, 5}, false},
        {"Forward", false, 2, IO::Direction::Forward, points, {2, 3, 4, 5}, true},
        {"Reverse", false, 4, IO::Direction::Reverse, points, {4, 3, 2}, true},
        // From a position past out, playback comes back into the range at its next end.
        {"LoopFromPastTheOutPoint", true, 8, IO::Direction::Forward, points, {8, 2, 3, 4, 5, 2}, false},
        {"FromBeforeTheInPoint", false, 0, IO::Direction::Forward, points, {0, 1, 2, 3, 4, 5}, true}};
    const auto fileInfo = shots(10);
    for (const bool cacheEnabled : {false, true})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (cacheEnabled ? ", cache" : ""));
            travel(fileInfo, c, true, cacheEnabled);
        }
    }
}

TEST_F(IOSequenceReadTest, SingleFileIsReadOncePerTurn)
{
    dir.write("still.tst");
    IO::ReadOptions options;
    options.videoQueueSize = 2;
    auto read =
        reader(Core::FileSystem::FileInfo(Core::FileSystem::Path(dir.file("still.tst")), false), options);
    // During playback a pass asks for two frames, and both are the one file.
    read->setPlayback(true);
    read->open();
    EXPECT_EQ(dir.file("still.tst"), read->getInfo().get().fileName);
    EXPECT_THAT(take(*read), ElementsAre(Seen{Core::Frame::invalid, "still.tst"},
                                         Seen{Core::Frame::invalid, "still.tst"}));
    EXPECT_EQ(2u, read->readCount());
}

TEST_F(IOSequenceReadTest, UnreadableFileGivesAnEmptyFrameAndOneLogLine)
{
    auto read = reader(sequence("0001-0003", {"0001", "0003"}));
    read->open();
    EXPECT_THAT(take(*read), ElementsAre(Seen{0, "shot.0001.tst"}, Seen{1, "-"}, Seen{2, "shot.0003.tst"}));
    read.reset();
    const std::string missing = dir.file("shot.0002.tst");
    // The file is named once, though the reader's error begins with it.
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceRead"), ElementsAre("[ERROR] " + missing + ": missing"));
}

TEST_F(IOSequenceReadTest, InformationFailureStopsTheReader)
{
    auto read = reader(sequence("0001-0003", {"0001", "0002", "0003"}), IO::ReadOptions(), true);
    auto info = read->getInfo();
    read->open();
    try
    {
        info.get();
        ADD_FAILURE() << "no error";
    }
    catch (const Core::FileSystem::Error& e)
    {
        EXPECT_EQ(dir.file("shot.0001.tst") + ": no information", e.what());
    }
    EXPECT_TRUE(waitFor([&] { return !read->isRunning(); }));
    EXPECT_TRUE(isFinished(*read));
    std::lock_guard<std::mutex> lock(read->getMutex());
    EXPECT_TRUE(read->getAudioQueue().isFinished());
}

TEST_F(IOSequenceReadTest, CacheKeepsToTheInOutPoints)
{
    auto read = reader(sequence("0001-0006", {"0001", "0002", "0003", "0004", "0005", "0006"}));
    EXPECT_TRUE(read->hasCache());
    read->setCacheEnabled(true);
    read->setCacheMaxByteCount(100 * 4 * 2 * 4);
    read->setInOutPoints({true, 1, 3});
    read->open();
    // The consumer takes nothing: position 0 waits at the front of the queue, outside the points.
    EXPECT_TRUE(cachesInTime(*read, 1, 3));
    EXPECT_EQ(3u * 4 * 2 * 4, read->getCacheByteCount());

    // Seeking into the cached positions reads no file again. Position 0 may still wait in the queue
    // until the thread takes the seek.
    read->seek(1, IO::Direction::Forward);
    auto seen = take(*read, 4);
    if (!seen.empty() && 0 == seen[0].first)
    {
        seen.erase(seen.begin());
    }
    seen.resize(std::min(seen.size(), size_t(3)));
    EXPECT_THAT(seen,
                ElementsAre(Seen{1, "shot.0002.tst"}, Seen{2, "shot.0003.tst"}, Seen{3, "shot.0004.tst"}));
    for (const std::string file : {"shot.0002.tst", "shot.0003.tst", "shot.0004.tst"})
    {
        EXPECT_EQ(1u, read->readCountOf(file)) << file;
    }
}

TEST_F(IOSequenceReadTest, NoCacheWithoutRoomForOneFrame)
{
    auto read = reader(sequence("0001-0006", {"0001", "0002", "0003", "0004", "0005", "0006"}));
    read->setCacheEnabled(true);
    read->setCacheMaxByteCount(4 * 2 * 4 - 1);
    read->open();
    EXPECT_TRUE(waitFor([&] { return !read->getCacheSequence().ranges.empty(); }));
    EXPECT_TRUE(read->getCachedFrames().ranges.empty());
    EXPECT_EQ(1u, read->readCount());
}

TEST_F(IOSequenceReadTest, DestroyedWhileReading)
{
    auto read = reader(sequence("0001-0006", {"0001", "0002", "0003", "0004", "0005", "0006"}));
    read->setCacheEnabled(true);
    read->setCacheMaxByteCount(1000000);
    read->setLoop(true);
    read->setPlayback(true);
    read->open();
    EXPECT_TRUE(waitFor([&] { return read->readCount() > 3; }));
    read.reset();
}

TEST_F(IOSequenceReadTest, UnlimitedCacheDeliversEveryFrame)
{
    // A budget of "no limit" is as many positions as a walk could take: the window must still end
    // with the sequence, or the thread never gets back to the queue nor to the end of its loop.
    auto read = reader(sequence("0001-0003", {"0001", "0002", "0003"}));
    read->setCacheEnabled(true);
    read->setCacheMaxByteCount(SIZE_MAX);
    read->open();
    EXPECT_THAT(take(*read),
                ElementsAre(Seen{0, "shot.0001.tst"}, Seen{1, "shot.0002.tst"}, Seen{2, "shot.0003.tst"}));
    EXPECT_TRUE(cachesInTime(*read, 0, 2));
    read.reset();
}

TEST_F(IOSequenceReadTest, PlaybackReadsAheadInOrder)
{
    // With a queue of one frame, playback keeps several reads of the next frames going; the frames
    // still arrive in order, each file is read once, and a seek or a change of direction drops the
    // reads started for the old order.
    const auto fileInfo =
        sequence("0001-0008", {"0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008"});
    {
        auto read = reader(fileInfo);
        read->setReadTime(std::chrono::milliseconds(20));
        read->setPlayback(true);
        read->open();
        std::vector<int64_t> positions;
        for (const auto& i : take(*read))
        {
            positions.push_back(i.first);
        }
        EXPECT_EQ(std::vector<int64_t>({0, 1, 2, 3, 4, 5, 6, 7}), positions);
        EXPECT_TRUE(isFinished(*read));
        EXPECT_EQ(8u, read->readCount());
        EXPECT_GT(read->mostReadsAtOnce(), 1u);
    }
    {
        auto read = reader(fileInfo);
        read->setReadTime(std::chrono::milliseconds(20));
        read->setPlayback(true);
        read->open();
        EXPECT_THAT(take(*read, 2), ElementsAre(Seen{0, "shot.0001.tst"}, Seen{1, "shot.0002.tst"}));
        read->seek(5, IO::Direction::Reverse);
        std::vector<int64_t> positions;
        for (const auto& i : take(*read))
        {
            positions.push_back(i.first);
        }
        // A frame of the old order may wait in the queue until the thread takes the seek.
        if (!positions.empty() && 2 == positions[0])
        {
            positions.erase(positions.begin());
        }
        EXPECT_EQ(std::vector<int64_t>({5, 4, 3, 2, 1, 0}), positions);
        EXPECT_TRUE(isFinished(*read));
    }
    {
        auto read = reader(sequence("0001-0003", {"0001", "0002", "0003"}));
        read->setPlayback(true);
        read->setLoop(true);
        read->open();
        std::vector<int64_t> positions;
        for (const auto& i : take(*read, 7))
        {
            positions.push_back(i.first);
        }
        EXPECT_EQ(std::vector<int64_t>({0, 1, 2, 0, 1, 2, 0}), positions);
    }
}

namespace
{
//! Checks, frame by frame, that a consumer sees the frames in playing order: each one follows
//! the one before in the direction, and after a seek the first frame of the new order is the
//! one sought. Frames of the old order may still come until then. Enabled in/out points are the
//! ends of travel: playback wraps at them with loop and ends there without.
class PlayingOrder
{
public:
    PlayingOrder(int64_t size, bool loop, const IO::InOutPoints& inOutPoints = IO::InOutPoints())
        : _size(size), _loop(loop), _inOutPoints(inOutPoints), _pendingLoop(loop),
          _pendingInOutPoints(inOutPoints)
    {
    }

    void seek(int64_t position, IO::Direction direction) { seek(position, direction, _loop, _inOutPoints); }

    //! A seek with the loop setting and in/out points made along with it, which hold from the
    //! frame sought on.
    void seek(int64_t position, IO::Direction direction, bool loop, const IO::InOutPoints& inOutPoints)
    {
        _seen.push_back(IO::Direction::Forward == direction ? "seek " : "seek back ");
        _seen.back() += std::to_string(position) + (loop ? " loop" : "");
        if (inOutPoints.enabled)
        {
            _seen.back() +=
                " in " + std::to_string(inOutPoints.in) + " out " + std::to_string(inOutPoints.out);
        }
        _seen.back() += ":";
        _pending = position;
        _pendingDirection = direction;
        _pendingLoop = loop;
        _pendingInOutPoints = inOutPoints;
        _oldFrames = 0;
    }

    //! The stream has ended: no frame may come but the one of a later seek.
    void end()
    {
        _seen.push_back("end");
        _pending = Core::Frame::invalid;
        _previous = Core::Frame::invalid;
    }

    //! The frame that follows, or the size when the stream ends there.
    int64_t next(int64_t position, IO::Direction direction) const
    {
        int64_t first = 0;
        int64_t last = _size - 1;
        if (_inOutPoints.enabled)
        {
            first = std::min(std::max(_inOutPoints.in, int64_t(0)), _size - 1);
            last = std::min(std::max(_inOutPoints.out, int64_t(0)), _size - 1);
        }
        if (IO::Direction::Forward == direction)
        {
            return position < last ? position + 1 : _loop ? first : _size;
        }
        return position > first ? position - 1 : _loop ? last : _size;
    }

    int64_t previous() const { return _previous; }
    IO::Direction direction() const { return _direction; }
    bool loop() const { return _loop; }
    //! Whether the frame sought has come.
    bool seekTaken() const { return Core::Frame::invalid == _pending; }
    //! The frames of the old order that came after the last seek.
    size_t oldFrames() const { return _oldFrames; }

    bool take(int64_t position)
    {
        _seen.push_back(std::to_string(position));
        if (_pending != Core::Frame::invalid && position == _pending)
        {
            _pending = Core::Frame::invalid;
            _direction = _pendingDirection;
            _loop = _pendingLoop;
            _inOutPoints = _pendingInOutPoints;
            _previous = position;
            return true;
        }
        if (_pending != Core::Frame::invalid)
        {
            ++_oldFrames;
        }
        const bool out = _previous != Core::Frame::invalid && position == next(_previous, _direction);
        _previous = position;
        return out;
    }

    //! The newest entries, or all of them.
    std::string text(size_t last = SIZE_MAX) const
    {
        std::stringstream ss;
        for (size_t i = _seen.size() > last ? _seen.size() - last : 0; i < _seen.size(); ++i)
        {
            ss << (ss.tellp() > 0 ? " " : "") << _seen[i];
        }
        return ss.str();
    }

private:
    int64_t _size = 0;
    bool _loop = false;
    IO::InOutPoints _inOutPoints;
    int64_t _previous = Core::Frame::invalid;
    IO::Direction _direction = IO::Direction::Forward;
    int64_t _pending = 0;
    IO::Direction _pendingDirection = IO::Direction::Forward;
    bool _pendingLoop = false;
    IO::InOutPoints _pendingInOutPoints;
    size_t _oldFrames = 0;
    std::vector<std::string> _seen;
};

} // namespace

TEST_F(IOSequenceReadTest, FramesArriveInPlayingOrder)
{
    // With the cache on, a frame that the cache already holds must not overtake one that is still
    // being read: one slow file keeps a read pending while the cache fills around it. Seeks,
    // changes of direction, in/out points and the cache turned off and on again move the slow
    // read about.
    const int64_t size = 10;
    const auto fileInfo = shots(size);
    IO::ReadOptions options;
    options.videoQueueSize = 2;
    std::minstd_rand random(7);
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        const bool loop = round % 4 != 3;
        auto read = reader(fileInfo, options);
        read->setThreadCount(4);
        read->setCacheEnabled(true);
        read->setCacheMaxByteCount(size * 4 * 2 * 4);
        read->setSlowFile(shotFile(round * 3 % size), std::chrono::milliseconds(20));
        read->setPlayback(true);
        read->setLoop(loop);
        IO::InOutPoints inOutPoints;
        if (round % 3 == 1)
        {
            inOutPoints = {true, 2, 6};
            read->setInOutPoints(inOutPoints);
        }
        read->open();
        PlayingOrder order(size, loop, inOutPoints);
        for (int turn = 0; turn < 5; ++turn)
        {
            if (!loop && turn > 0)
            {
                // The queue stays finished until the thread takes the seek.
                ASSERT_TRUE(waitFor(
                    [&]
                    {
                        std::lock_guard<std::mutex> lock(read->getMutex());
                        return read->getVideoQueue().hasFrames();
                    }));
            }
            const auto seen = take(*read, loop ? 15 : 100);
            for (const auto& i : seen)
            {
                ASSERT_TRUE(order.take(i.first)) << order.text();
                ASSERT_EQ(shotFile(i.first), i.second) << order.text();
            }
            if (loop)
            {
                ASSERT_EQ(15u, seen.size()) << order.text();
            }
            else
            {
                ASSERT_FALSE(seen.empty());
                ASSERT_EQ(size, order.next(seen.back().first, order.direction())) << order.text();
            }

            // Never a frame that the old order may still deliver, so that the first frame of
            // the new order is known.
            std::set<int64_t> old = {order.previous()};
            for (int64_t i = 0, p = order.previous(); i < 5; ++i)
            {
                p = order.next(p, order.direction());
                old.insert(p);
            }
            int64_t position = 0;
            do
            {
                position = random() % size;
            } while (old.count(position));
            const auto direction = random() % 2 ? IO::Direction::Forward : IO::Direction::Reverse;
            if (turn == 2)
            {
                read->setCacheEnabled(false);
            }
            else if (turn == 3)
            {
                read->setCacheEnabled(true);
            }
            order.seek(position, direction);
            read->seek(position, direction);
        }
    }
}

TEST_F(IOSequenceReadTest, CacheKeepsToTheSequenceWhatEverTheInOutPoints)
{
    // In/out points beyond both ends of the sequence: the cache holds the sequence's frames, no
    // more, and no read is made of a position outside it.
    auto read = reader(sequence("0001-0003", {"0001", "0002", "0003"}));
    read->setCacheEnabled(true);
    read->setCacheMaxByteCount(SIZE_MAX);
    read->setInOutPoints({true, -5, 1000});
    read->open();
    EXPECT_THAT(take(*read),
                ElementsAre(Seen{0, "shot.0001.tst"}, Seen{1, "shot.0002.tst"}, Seen{2, "shot.0003.tst"}));
    EXPECT_TRUE(cachesInTime(*read, 0, 2));
    const auto window = read->getCacheSequence();
    for (const auto& i : window.ranges)
    {
        EXPECT_LE(0, i.min);
        EXPECT_GE(2, i.max);
    }
    read.reset();
    EXPECT_TRUE(endAndReadLog("zyl::AV::ISequenceRead").empty());
}

TEST_F(IOSequenceReadTest, ReadThatCannotStartIsAFailedRead)
{
    // A read task whose thread cannot start fails like a file that cannot be read; none is left
    // to run later, so the cache goes on filling once threads start again.
    auto read = reader(sequence("0001-0003", {"0001", "0002", "0003"}));
    read->setCacheEnabled(true);
    read->setCacheMaxByteCount(SIZE_MAX);
    {
        zyl::Test::NoNewThreads noNewThreads;
        read->open();
        EXPECT_THAT(take(*read, 1), ElementsAre(Seen{0, "-"}));
        // The cache tries its reads meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(cachesInTime(*read, 0, 2));
    EXPECT_EQ(0u, read->readCount());
    read.reset();
    const std::string error =
        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceRead"),
                Contains(HasSubstr(dir.file("shot.0001.tst") + ": " + error)));
}

TEST_F(IOSequenceReadTest, SeekTakesTheSettingsMadeRightBeforeIt)
{
    // Settings changed right before a seek hold for the frames of that seek: from the position
    // sought on they come in playing order, never wrap at an end without loop (the stream ends
    // there) and each carries the file of its position. Most seeks land at or near the end of
    // travel, where a loop setting not yet taken shows at once. Frames of the old order may still
    // come before the one sought: those in the queue and those of the one pass under way.
    const int64_t size = 16;
    const auto fileInfo = shots(size);
    const size_t frameByteCount = 4 * 2 * 4;
    const size_t mostThreads = 6;
    // A failure ends only its own seed.
    const auto play = [&](unsigned seed)
    {
        std::minstd_rand random(seed);
        IO::ReadOptions options;
        options.videoQueueSize = 1 + seed % 3;
        // One pass queues at most half the threads during playback.
        const size_t oldFramesMax = options.videoQueueSize + mostThreads / 2;
        auto read = reader(fileInfo, options);
        read->open();
        PlayingOrder order(size, false);
        IO::InOutPoints inOutPoints;
        bool sought = true;
        for (int step = 0; step < 100; ++step)
        {
            // The frames of the last seek: with loop six from the one sought, enough to wrap from
            // a seek near the end of travel; without, up to the end of the stream.
            size_t taken = 0;
            const auto timeout = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            for (bool done = false; !done;)
            {
                {
                    std::lock_guard<std::mutex> lock(read->getMutex());
                    auto& queue = read->getVideoQueue();
                    while (queue.hasFrames() && !(order.seekTaken() && order.loop() && taken >= 6))
                    {
                        const auto frame = queue.popFrame();
                        ASSERT_TRUE(order.take(frame.frame)) << order.text(60);
                        ASSERT_EQ(shotFile(frame.frame),
                                  frame.image ? frame.image->getTags().getTag("File") : "-")
                            << order.text(60);
                        ASSERT_LE(order.oldFrames(), oldFramesMax) << order.text(60);
                        taken += order.seekTaken() ? 1 : 0;
                    }
                    const bool ended = queue.isFinished() && !queue.hasFrames();
                    if (order.seekTaken() && order.loop())
                    {
                        ASSERT_FALSE(ended) << "the stream ended while looping: " << order.text(60);
                        done = taken >= 6;
                    }
                    else if (ended && order.seekTaken())
                    {
                        ASSERT_EQ(size, order.next(order.previous(), order.direction()))
                            << "the stream ended early: " << order.text(60);
                        done = true;
                    }
                    else if (ended && !sought)
                    {
                        // Only a seek out of a looping stream goes outside the sequence, and
                        // that stream ends only once the thread has taken the seek.
                        order.end();
                        done = true;
                    }
                }
                ASSERT_LT(std::chrono::steady_clock::now(), timeout) << order.text(60);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }

            // The positions that the old order may still deliver, so that the first frame of the
            // new order is known.
            std::set<int64_t> old;
            if (order.previous() != Core::Frame::invalid)
            {
                old.insert(order.previous());
                for (int64_t i = 0, p = order.previous(); i < int64_t(oldFramesMax) && p != size; ++i)
                {
                    p = order.next(p, order.direction());
                    old.insert(p);
                }
            }

            const bool loop = random() % 2;
            const auto direction = random() % 2 ? IO::Direction::Forward : IO::Direction::Reverse;
            const int64_t end = IO::Direction::Forward == direction ? size - 1 : 0;
            const int64_t back = IO::Direction::Forward == direction ? -1 : 1;
            int64_t position = Core::Frame::invalid;
            if (!loop && order.loop() && random() % 8 == 0)
            {
                // Past the end of travel: the stream ends at once.
                position = end - back;
            }
            else
            {
                for (int i = 0; i < 20 && (Core::Frame::invalid == position || old.count(position)); ++i)
                {
                    switch (random() % 3)
                    {
                    case 0:
                        position = end;
                        break;
                    case 1:
                        position = end + back * int64_t(random() % 4);
                        break;
                    default:
                        position = random() % size;
                        break;
                    }
                }
                while (old.count(position))
                {
                    position = random() % size;
                }
            }
            sought = position >= 0 && position < size;

            read->setLoop(loop);
            if (random() % 2)
            {
                read->setPlayback(random() % 2);
            }
            if (random() % 2)
            {
                read->setThreadCount(1 + random() % mostThreads);
            }
            if (random() % 2)
            {
                read->setCacheEnabled(random() % 2);
            }
            if (random() % 2)
            {
                read->setCacheMaxByteCount(random() % (size + 3) * frameByteCount);
            }
            if (random() % 4 == 0)
            {
                const int64_t in = random() % size;
                inOutPoints = {random() % 2 == 0, in, in + int64_t(random() % (size - in))};
                read->setInOutPoints(inOutPoints);
            }
            order.seek(position, direction, loop, inOutPoints);
            read->seek(position, direction);
        }
    };
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u})
    {
        SCOPED_TRACE(seed);
        play(seed);
    }
}
