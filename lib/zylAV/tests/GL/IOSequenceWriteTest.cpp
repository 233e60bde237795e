#include <zylAV/IO/ISequenceWrite.h>

#include <zylAV/GLFW/System.h>
#include <zylAV/Image/Image.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>
#include <zylCore/LogSystem.h>
#include <zylCore/ResourceSystem.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

using namespace zyl;
using namespace zyl::AV;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
struct Settings
{
    //! The type the writer stores; None means every incoming type is kept.
    Image::Type type = Image::Type::None;
    bool refuseAll = false;
    std::set<std::string> failing; //!< File names whose writing fails.
    std::set<std::string> bare;    //!< Failing file names whose error text does not name the file.
    std::set<std::string> ungated; //!< File names written without waiting for the gate.
};

//! Records what it is given. Writing waits until the test opens the gate.
class TestWrite : public IO::ISequenceWrite
{
public:
    struct Written
    {
        std::string fileName;
        std::shared_ptr<Image::Image> image;
    };

    static std::shared_ptr<TestWrite> create(const Core::FileSystem::FileInfo& fileInfo,
                                             const Settings& settings,
                                             const std::shared_ptr<Core::Context>& context)
    {
        auto out = _own(new TestWrite);
        out->_settings = settings;
        out->_gate = out->_gatePromise.get_future().share();
        IO::Info info;
        IO::VideoInfo video;
        video.info = Image::Info(8, 4, Image::Type::RGBA_U8);
        info.video.push_back(video);
        out->_init(fileInfo, info, IO::WriteOptions(), context->getSystemT<Core::TextSystem>(),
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

    //! Stops the writer while its tasks still wait at the gate, which opens a little later.
    void finishWhileWriting()
    {
        std::thread opener(
            [this]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                open();
            });
        ISequenceWrite::_finish();
        opener.join();
    }

    std::vector<Written> written() const
    {
        std::lock_guard<std::mutex> lock(_recordMutex);
        return _written;
    }

    size_t active() const { return _active; }
    size_t maxActive() const { return _maxActive; }
    const Image::Info& imageInfo() const { return _imageInfo; }

protected:
    void _finish() override
    {
        // The tasks may still wait at the gate.
        open();
        ISequenceWrite::_finish();
    }

    Image::Type _getImageType(Image::Type value) const override
    {
        return _settings.refuseAll                   ? Image::Type::None
               : _settings.type != Image::Type::None ? _settings.type
                                                     : value;
    }

    void _write(const std::string& fileName, const std::shared_ptr<Image::Image>& image) override
    {
        const size_t active = ++_active;
        size_t max = _maxActive;
        while (active > max && !_maxActive.compare_exchange_weak(max, active))
        {
        }
        const std::string name = std::filesystem::path(fileName).filename().string();
        if (!_settings.ungated.count(name))
        {
            _gate.wait();
        }
        // Long enough for writes of one file that overlapped to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            std::lock_guard<std::mutex> lock(_recordMutex);
            _written.push_back({name, image});
        }
        --_active;
        if (_settings.failing.count(name))
        {
            throw Core::FileSystem::Error(_settings.bare.count(name) ? std::string("bad")
                                                                     : fileName + ": bad");
        }
    }

private:
    Settings _settings;
    std::promise<void> _gatePromise;
    std::shared_future<void> _gate;
    std::atomic<bool> _opened{false};
    std::atomic<size_t> _active{0};
    std::atomic<size_t> _maxActive{0};
    mutable std::mutex _recordMutex;
    std::vector<Written> _written;
};

std::shared_ptr<Image::Image> image(int64_t tag, Image::Type type = Image::Type::RGBA_U8)
{
    auto out = Image::Image::create(Image::Info(8, 4, type));
    Tags tags;
    tags.setTag("Frame", std::to_string(tag));
    out->setTags(tags);
    return out;
}

class IOSequenceWriteTest : public Test::IOContextTest
{
protected:
    void SetUp() override
    {
        IOContextTest::SetUp();
        // The context owns it: a reference held here would keep the log system alive past
        // the context, and the log read at the end would miss its last lines.
        GLFW::System::create(context);
    }

    void TearDown() override { IO::setWriteConvertFactory(nullptr); }

    //! An output name whose number is read as a frame sequence.
    Core::FileSystem::FileInfo output(const std::string& name, bool sequence = true)
    {
        Core::FileSystem::FileInfo out(Core::FileSystem::Path(dir.file(name)), false);
        if (sequence)
        {
            out.evalSequence();
        }
        return out;
    }

    std::shared_ptr<TestWrite> writer(const Core::FileSystem::FileInfo& fileInfo,
                                      const Settings& settings = Settings())
    {
        return TestWrite::create(fileInfo, settings, context);
    }

    //! Adds the images as the producer does (frame numbers the writer must ignore), optionally
    //! marking the queue finished.
    static void feed(IO::IWrite& write, const std::vector<std::shared_ptr<Image::Image>>& images, bool finish)
    {
        std::lock_guard<std::mutex> lock(write.getMutex());
        for (const auto& i : images)
        {
            write.getVideoQueue().addFrame({-100, i});
        }
        write.getVideoQueue().setFinished(finish);
    }

    //! Hands over one frame as the tool does, into a queue of one, and waits until the writer has
    //! taken it.
    static bool handOver(IO::IWrite& write, const std::shared_ptr<Image::Image>& image)
    {
        feed(write, {image}, false);
        return waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(write.getMutex());
                return !write.getVideoQueue().hasFrames();
            },
            std::chrono::milliseconds(1000));
    }

    //! Every frame of one file name reached the file, in the order handed over, one at a time.
    static void expectOneFileWrittenInOrder(TestWrite& write, size_t count)
    {
        ASSERT_TRUE(waitFor([&] { return !write.isRunning(); }));
        const auto written = write.written();
        ASSERT_EQ(count, written.size());
        for (size_t i = 0; i < written.size(); ++i)
        {
            EXPECT_EQ(std::to_string(i + 1), written[i].image->getTags().getTag("Frame"));
        }
        EXPECT_EQ(1u, write.maxActive());
    }

    static size_t queued(IO::IWrite& write)
    {
        std::lock_guard<std::mutex> lock(write.getMutex());
        return write.getVideoQueue().getFrameCount();
    }

    static bool byFrame(const TestWrite::Written& a, const TestWrite::Written& b)
    {
        return std::stoi(a.image->getTags().getTag("Frame")) < std::stoi(b.image->getTags().getTag("Frame"));
    }

    static std::vector<std::string> names(const std::vector<TestWrite::Written>& written)
    {
        std::vector<std::string> out;
        for (const auto& i : written)
        {
            out.push_back(i.fileName);
        }
        return out;
    }

    zyl::Test::TempDir dir;
};
} // namespace

TEST_F(IOSequenceWriteTest, NamesFilesFromTheOutputNumber)
{
    struct Case
    {
        std::string output;
        bool sequence;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"out_0001.tst", true, {"out_0001.tst", "out_0002.tst", "out_0003.tst"}},
        {"out_1.tst", true, {"out_1.tst", "out_2.tst", "out_3.tst"}},
        {"out_0998.tst", true, {"out_0998.tst", "out_0999.tst", "out_1000.tst"}},
        {"out_5,1-3.tst", true, {"out_1.tst", "out_2.tst", "out_3.tst"}},
        {"out.tst", true, {"out.tst", "out.tst", "out.tst"}},
        // A number that was not read as a sequence names every file.
        {"out_0001.tst", false, {"out_0001.tst", "out_0001.tst", "out_0001.tst"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        auto write = writer(output(c.output, c.sequence));
        write->open();
        feed(*write, {image(1), image(2), image(3)}, true);
        ASSERT_TRUE(waitFor([&] { return write->written().size() == 3; }));
        auto written = write->written();
        std::sort(written.begin(), written.end(), byFrame);
        EXPECT_EQ(c.files, names(written));
        EXPECT_EQ("", write->getError());
    }
}

TEST_F(IOSequenceWriteTest, TakesAtMostFourFramesAPass)
{
    auto write = writer(output("out_0001.tst"));
    const std::vector<std::shared_ptr<Image::Image>> images = {image(1), image(2), image(3), image(4),
                                                               image(5)};
    feed(*write, images, true);
    ASSERT_TRUE(waitFor([&] { return 4u == write->active(); }));
    {
        // The writer holds no lock while it writes, so the producer never waits.
        std::unique_lock<std::mutex> lock(write->getMutex(), std::try_to_lock);
        ASSERT_TRUE(lock.owns_lock());
        EXPECT_EQ(1u, write->getVideoQueue().getFrameCount());
    }
    EXPECT_TRUE(write->isRunning());
    write->open();
    ASSERT_TRUE(waitFor([&] { return write->written().size() == 5; }));
    EXPECT_EQ(4u, write->maxActive());

    // Frames that need no conversion are handed over as they are.
    auto written = write->written();
    std::sort(written.begin(), written.end(), byFrame);
    for (size_t i = 0; i < written.size(); ++i)
    {
        EXPECT_EQ(images[i], written[i].image);
    }
    EXPECT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_EQ(Image::Type::RGBA_U8, write->imageInfo().type);
}

TEST_F(IOSequenceWriteTest, OneFileNameIsWrittenInOrder)
{
    auto write = writer(output("out.tst"));
    feed(*write, {image(1), image(2), image(3), image(4)}, true);
    write->open();
    expectOneFileWrittenInOrder(*write, 4);
}

TEST_F(IOSequenceWriteTest, ProducerHoldingTheLockDelaysNothingButTheWriter)
{
    auto write = writer(output("out_0001.tst"));
    write->open();
    {
        std::lock_guard<std::mutex> lock(write->getMutex());
        write->getVideoQueue().addFrame({0, image(1)});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(write->written().empty());
        EXPECT_TRUE(write->isRunning());
    }
    EXPECT_TRUE(waitFor([&] { return write->written().size() == 1; }));
}

TEST_F(IOSequenceWriteTest, FailingFrameIsLoggedAndStopsTheWriter)
{
    Settings settings;
    settings.failing = {"out_0002.tst", "out_0003.tst"};
    settings.bare = {"out_0003.tst"};
    auto write = writer(output("out_0001.tst"), settings);
    feed(*write, {image(1), image(2), image(3)}, false);
    write->open();
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    // The file is named once, whether or not the writer's own text names it.
    const std::string first = dir.file("out_0002.tst") + ": bad";
    const std::string second = dir.file("out_0003.tst") + ": bad";
    EXPECT_EQ(first, write->getError());

    // Frames that come later are not written.
    feed(*write, {image(4)}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(3u, write->written().size());
    write.reset();
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceWrite"),
                ElementsAre("[ERROR] " + first, "[ERROR] " + second));
}

TEST_F(IOSequenceWriteTest, UnsupportedTypeWritesNothing)
{
    Settings settings;
    settings.refuseAll = true;
    auto write = writer(output("out_0001.tst"), settings);
    write->open();
    feed(*write, {image(1), image(2)}, true);
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_TRUE(write->written().empty());
    const std::string expected = dir.file("out_0001.tst") + ": " + text("error_unsupported_image_type");
    EXPECT_EQ(expected, write->getError());
    write.reset();
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceWrite"), ElementsAre(HasSubstr(expected)));
}

TEST_F(IOSequenceWriteTest, FinishedEmptyQueueStopsQuietly)
{
    auto write = writer(output("out_0001.tst"));
    write->open();
    feed(*write, {}, true);
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_TRUE(write->written().empty());
    EXPECT_EQ("", write->getError());
    write.reset();
    EXPECT_TRUE(endAndReadLog("zyl::AV::ISequenceWrite").empty());
}

namespace
{
//! Stores the converted images' first bytes as a marker and notes the thread it ran on.
class MarkConvert : public IO::IWriteConvert
{
public:
    void process(const Image::Data&, const Image::Info& info, Image::Data& target) override
    {
        calls.push_back({std::this_thread::get_id(), info.type});
        std::memset(target.getData(), 0x5A, target.getDataByteCount());
    }

    static inline std::vector<std::pair<std::thread::id, Image::Type>> calls;
};
} // namespace

TEST_F(IOSequenceWriteTest, ConvertsToTheWritersTypeOnItsThread)
{
    MarkConvert::calls.clear();
    IO::setWriteConvertFactory([](const std::shared_ptr<Core::ResourceSystem>&)
                               { return std::make_shared<MarkConvert>(); });
    Settings settings;
    settings.type = Image::Type::RGB_U8;
    auto write = writer(output("out_0001.tst"), settings);
    // What a producer learns of the type before it hands over a frame.
    EXPECT_EQ(Image::Type::RGB_U8, write->getWriteType(Image::Type::RGBA_U8));
    write->open();
    auto source = image(7);
    source->setPluginName("Source");
    feed(*write, {source}, true);
    ASSERT_TRUE(waitFor([&] { return write->written().size() == 1; }));
    const auto written = write->written();
    ASSERT_EQ(1u, written.size());
    const auto& converted = written[0].image;
    EXPECT_NE(source, converted);
    EXPECT_EQ(Image::Type::RGB_U8, converted->getType());
    EXPECT_EQ("Default", converted->getInfo().name);
    EXPECT_EQ(1.F, converted->getInfo().pixelAspectRatio);
    EXPECT_EQ(source->getSize(), converted->getSize());
    EXPECT_EQ("7", converted->getTags().getTag("Frame"));
    EXPECT_EQ("", converted->getPluginName());
    EXPECT_EQ(0x5A, converted->getData()[0]);
    ASSERT_EQ(1u, MarkConvert::calls.size());
    EXPECT_NE(std::this_thread::get_id(), MarkConvert::calls[0].first);
}

TEST_F(IOSequenceWriteTest, DestroyedWithFramesQueued)
{
    auto write = writer(output("out_0001.tst"));
    feed(*write, {image(1), image(2), image(3), image(4), image(5), image(6)}, false);
    ASSERT_TRUE(waitFor([&] { return write->active() > 0; }));
    // The pass in writing completes; the frames still queued are dropped.
    write.reset();
}

TEST_F(IOSequenceWriteTest, DefaultConverterWorksOnTheGPU)
{
    Settings settings;
    settings.type = Image::Type::RGBA_U16;
    auto write = writer(output("out_0001.tst"), settings);
    write->open();
    auto source = image(7);
    for (size_t i = 0; i < source->getDataByteCount(); ++i)
    {
        source->getData()[i] = static_cast<uint8_t>(i * 8);
    }
    feed(*write, {source}, true);
    // The writer runs until the frames it took are written.
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_EQ("", write->getError());
    const auto written = write->written();
    ASSERT_EQ(1u, written.size());
    const auto& converted = written[0].image;
    ASSERT_EQ(Image::Type::RGBA_U16, converted->getType());
    // The same values, each 8-bit value v scaled to the 16-bit v * 257.
    const auto* values = reinterpret_cast<const uint16_t*>(converted->getData());
    for (size_t i = 0; i < source->getDataByteCount(); ++i)
    {
        ASSERT_EQ(source->getData()[i] * 257, values[i]) << i;
    }
}

TEST_F(IOSequenceWriteTest, FailureOfTheLastFrameIsKnownOnceStopped)
{
    Settings settings;
    settings.failing = {"out_0001.tst"};
    auto write = writer(output("out_0001.tst"), settings);
    feed(*write, {image(1)}, true);
    // The frame is taken and waits at the gate: the queue is finished and empty, but the writer runs.
    ASSERT_TRUE(waitFor([&] { return write->active() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(write->isRunning());
    write->open();
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_THAT(write->getError(), HasSubstr("out_0001.tst: bad"));
}

TEST_F(IOSequenceWriteTest, EmptyFrameIsAFailedFrame)
{
    auto write = writer(output("out_0001.tst"));
    write->open();
    feed(*write, {image(1), nullptr, image(3)}, true);
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    const std::string expected = dir.file("out_0002.tst") + ": " + text("error_file_write");
    EXPECT_EQ(expected, write->getError());
    EXPECT_EQ(std::vector<std::string>{"out_0001.tst"}, names(write->written()));
    write.reset();
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceWrite"), ElementsAre("[ERROR] " + expected));
}

TEST_F(IOSequenceWriteTest, WritesWhileTheProducerHandsOverOneFrameAtATime)
{
    auto write = writer(output("out_0001.tst"));
    // Each frame is taken while the ones before it are still being written, up to the thread count.
    for (int64_t i = 1; i <= 4; ++i)
    {
        ASSERT_TRUE(handOver(*write, image(i))) << i;
    }
    ASSERT_TRUE(waitFor([&] { return 4u == write->active(); }));
    feed(*write, {image(5)}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1u, queued(*write));
    write->open();
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_EQ(4u, write->maxActive());
    auto written = write->written();
    std::sort(written.begin(), written.end(), byFrame);
    EXPECT_EQ(std::vector<std::string>(
                  {"out_0001.tst", "out_0002.tst", "out_0003.tst", "out_0004.tst", "out_0005.tst"}),
              names(written));
    EXPECT_EQ("", write->getError());
}

TEST_F(IOSequenceWriteTest, OneFileNameIsWrittenInOrderAcrossHandOvers)
{
    auto write = writer(output("out.tst"));
    for (int64_t i = 1; i <= 4; ++i)
    {
        ASSERT_TRUE(handOver(*write, image(i))) << i;
    }
    feed(*write, {}, true);
    write->open();
    expectOneFileWrittenInOrder(*write, 4);
}

TEST_F(IOSequenceWriteTest, FailedFrameStopsTheTakingOfFramesWhileStartedOnesFinish)
{
    Settings settings;
    settings.failing = {"out_0001.tst", "out_0002.tst"};
    // The second frame fails at once, while the first is still being written.
    settings.ungated = {"out_0002.tst"};
    auto write = writer(output("out_0001.tst"), settings);
    ASSERT_TRUE(handOver(*write, image(1)));
    ASSERT_TRUE(handOver(*write, image(2)));
    ASSERT_TRUE(waitFor([&] { return write->written().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    feed(*write, {image(3)}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1u, queued(*write));
    // The first frame is still being written.
    EXPECT_TRUE(write->isRunning());
    write->open();
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_EQ(1u, queued(*write));
    auto written = write->written();
    std::sort(written.begin(), written.end(), byFrame);
    EXPECT_EQ(std::vector<std::string>({"out_0001.tst", "out_0002.tst"}), names(written));
    // Failures are reported in the order of the frames.
    const std::string first = dir.file("out_0001.tst") + ": bad";
    const std::string second = dir.file("out_0002.tst") + ": bad";
    EXPECT_EQ(first, write->getError());
    write.reset();
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceWrite"),
                ElementsAre("[ERROR] " + first, "[ERROR] " + second));
}

TEST_F(IOSequenceWriteTest, RunsUntilEveryStartedFileIsWritten)
{
    auto write = writer(output("out_0001.tst"));
    for (int64_t i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(handOver(*write, image(i))) << i;
    }
    feed(*write, {}, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(write->isRunning());
    write->open();
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_EQ(3u, write->written().size());
}

TEST_F(IOSequenceWriteTest, FinishWaitsForEveryStartedFile)
{
    auto write = writer(output("out_0001.tst"));
    for (int64_t i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(handOver(*write, image(i))) << i;
    }
    write->finishWhileWriting();
    EXPECT_EQ(3u, write->written().size());
    EXPECT_FALSE(write->isRunning());
}

namespace
{
//! Writes nothing: each write takes a few microseconds, so that tasks end while the writer
//! thread looks at them. One file name may be held until the test lets it go, and some may
//! fail.
class BriefWrite : public IO::ISequenceWrite
{
public:
    static std::shared_ptr<BriefWrite> create(const Core::FileSystem::FileInfo& fileInfo,
                                              const std::string& held, const std::set<std::string>& failing,
                                              const std::shared_ptr<Core::Context>& context)
    {
        auto out = _own(new BriefWrite);
        out->_held = held;
        out->_failing = failing;
        out->_release = out->_releasePromise.get_future().share();
        out->_init(fileInfo, IO::Info(), IO::WriteOptions(), context->getSystemT<Core::TextSystem>(),
                   context->getSystemT<Core::ResourceSystem>(), context->getSystemT<Core::LogSystem>());
        return out;
    }

    void release()
    {
        if (!_released.exchange(true))
        {
            _releasePromise.set_value();
        }
    }

    size_t writeCount() const { return _writeCount; }
    size_t maxActive() const { return _maxActive; }

protected:
    void _finish() override
    {
        // A held write would keep the writer from ever ending.
        release();
        ISequenceWrite::_finish();
    }

    void _write(const std::string& fileName, const std::shared_ptr<Image::Image>&) override
    {
        const size_t active = ++_active;
        for (size_t max = _maxActive; active > max && !_maxActive.compare_exchange_weak(max, active);)
        {
        }
        const std::string name = std::filesystem::path(fileName).filename().string();
        if (name == _held)
        {
            _release.wait();
        }
        else
        {
            // 0 to 30 microseconds, spun: a sleep would last far longer than asked.
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::microseconds(_writeCount * 7919 % 31);
            while (std::chrono::steady_clock::now() < end)
            {
            }
        }
        ++_writeCount;
        --_active;
        if (_failing.count(name))
        {
            throw Core::FileSystem::Error(fileName + ": bad");
        }
    }

private:
    std::string _held;
    std::set<std::string> _failing;
    std::promise<void> _releasePromise;
    std::shared_future<void> _release;
    std::atomic<bool> _released{false};
    std::atomic<size_t> _writeCount{0};
    std::atomic<size_t> _active{0};
    std::atomic<size_t> _maxActive{0};
};

std::vector<std::shared_ptr<Image::Image>> tinyImages(size_t count)
{
    std::vector<std::shared_ptr<Image::Image>> out;
    for (size_t i = 0; i < count; ++i)
    {
        out.push_back(Image::Image::create(Image::Info(1, 1, Image::Type::L_U8)));
    }
    return out;
}
} // namespace

TEST_F(IOSequenceWriteTest, ManyQuickWritesOneAtATime)
{
    // Tasks that end while the writer thread counts and collects them: it must never count a
    // task as busy and collect it in the same breath, or it waits on a task it let go.
    const auto images = tinyImages(10000);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        auto write = BriefWrite::create(output("out_0001.tst"), "", {}, context);
        write->setThreadCount(1);
        feed(*write, images, true);
        ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }, std::chrono::seconds(120)));
        EXPECT_EQ(images.size(), write->writeCount());
        EXPECT_EQ(1u, write->maxActive());
        EXPECT_EQ("", write->getError());
    }
}

TEST_F(IOSequenceWriteTest, WritesGoOnBehindAStalledOne)
{
    // The first file is held while thousands of others are written past it: at most the thread
    // count are ever written at once, and the writer runs until the held one is done.
    const auto images = tinyImages(1000);
    auto write = BriefWrite::create(output("out_0001.tst"), "out_0001.tst", {}, context);
    feed(*write, images, true);
    ASSERT_TRUE(waitFor([&] { return write->writeCount() == images.size() - 1; }, std::chrono::seconds(120)));
    EXPECT_TRUE(write->isRunning());
    write->release();
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_EQ(images.size(), write->writeCount());
    EXPECT_LE(write->maxActive(), 4u);
    EXPECT_EQ("", write->getError());
}

TEST_F(IOSequenceWriteTest, FailureBehindAStalledWriteIsLoggedAfterIt)
{
    // A later frame fails while the first is held: no frame is taken after it, and the two
    // failures are reported in the order of the frames.
    auto write =
        BriefWrite::create(output("out_0001.tst"), "out_0001.tst", {"out_0001.tst", "out_0003.tst"}, context);
    feed(*write, tinyImages(100), true);
    ASSERT_TRUE(waitFor([&] { return write->writeCount() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(write->isRunning());
    EXPECT_EQ("", write->getError());
    write->release();
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    EXPECT_GT(queued(*write), 50u);
    const std::string first = dir.file("out_0001.tst") + ": bad";
    const std::string second = dir.file("out_0003.tst") + ": bad";
    EXPECT_EQ(first, write->getError());
    write.reset();
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceWrite"),
                ElementsAre("[ERROR] " + first, "[ERROR] " + second));
}

TEST_F(IOSequenceWriteTest, WriteThatCannotStartIsAFailedWrite)
{
    auto write = writer(output("out_0001.tst"));
    write->open();
    ASSERT_TRUE(handOver(*write, image(1)));
    ASSERT_TRUE(waitFor([&] { return write->written().size() == 1; }));
    {
        zyl::Test::NoNewThreads noNewThreads;
        feed(*write, {image(2)}, true);
        ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }));
    }
    EXPECT_EQ(std::vector<std::string>{"out_0001.tst"}, names(write->written()));
    const std::string expected =
        dir.file("out_0002.tst") + ": " +
        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
    EXPECT_EQ(expected, write->getError());
    write.reset();
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceWrite"), ElementsAre("[ERROR] " + expected));
}
