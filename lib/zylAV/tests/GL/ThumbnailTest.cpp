/*
 * Sends requests for file information and scaled images to the thumbnail system and checks the
 * values, errors and cache levels that result. A request returns a future and a uid; the tests
 * wait on the future with a limit, so a stuck worker makes a test fail instead of hanging it. The
 * fixture builds the GLFW, IO and thumbnail systems on one context and takes the thumbnail system
 * down first. Queueing, cancelling, time limits and shutdown are tested with readers that block on
 * a shared gate, which a testing hook puts in place of the real ones. Two tests need no context
 * and check the size fitting and the cache keys alone.
 */
#include <zylAV/Thumbnail/ThumbnailPrivate.h>

#include <zylAV/GLFW/System.h>
#include <zylAV/IO/ISequenceRead.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>
#include <zylAV/tests/FormatTools.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>
#include <zylCore/FileSystem.h>
#include <zylCore/LogSystem.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/tests/Fifo.h>

#include <gmock/gmock.h>
#include <picojson.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <fstream>
#include <thread>

using namespace zyl;
using namespace zyl::AV;
using ::testing::HasSubstr;

namespace
{
//! Whether the condition came true within ten seconds.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tried before the clock is read, so one that already holds succeeds without
    // a sleep.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

//! A reader that delivers nothing until the test lets it: its information waits, as the read of
//! a file on a hung network mount does, and then fails.
class HeldRead : public IO::ISequenceRead
{
public:
    static std::shared_ptr<HeldRead> create(const Core::FileSystem::FileInfo& fileInfo,
                                            const IO::ReadOptions& options,
                                            const std::shared_ptr<Core::Context>& context,
                                            const std::shared_future<void>& gate)
    {
        auto out = _own(new HeldRead);
        // _readInfo() waits on the gate, so the gate has to be stored before anything can start
        // the read.
        out->_gate = gate;
        out->_init(fileInfo, options, context->getSystemT<Core::TextSystem>(),
                   context->getSystemT<Core::ResourceSystem>(), context->getSystemT<Core::LogSystem>());
        return out;
    }

protected:
    IO::Info _readInfo(const std::string& fileName) override
    {
        // A shared_future can be waited on by many readers at once, so one release lets all of
        // them go.
        _gate.wait();
        // This text is how the tests recognise a held request that ended after the release. Image
        // requests for held files report it too, so they fail on the information before an image
        // is read.
        throw Core::FileSystem::Error(fileName + ": let go");
    }

    std::shared_ptr<Image::Image> _readImage(const std::string&) override { return nullptr; }

private:
    std::shared_future<void> _gate;
};

//! While it lives, the thumbnail workers read every file whose name begins with "held" with a
//! HeldRead, and the others as ever. At its end it lets the held readers go and waits until every
//! one of them is destroyed.
class HeldFiles
{
public:
    HeldFiles(const std::shared_ptr<Core::Context>& context, const std::shared_ptr<IO::System>& io)
        : _gate(_release.get_future().share())
    {
        // The hook may still be installed when a test shuts the context down. Owning pointers in
        // it would keep the context and its systems alive past that point.
        const std::weak_ptr<Core::Context> weakContext = context;
        const std::weak_ptr<IO::System> weakIO = io;
        Thumbnail::setReadForTesting(
            [this, weakContext, weakIO](const Core::FileSystem::FileInfo& fileInfo,
                                        const IO::ReadOptions& options)
            {
                auto context = weakContext.lock();
                auto io = weakIO.lock();
                if (!context || !io)
                {
                    // Throwing hands the worker an error to report; returning an empty pointer
                    // would leave it without a reader.
                    throw std::runtime_error("no context");
                }
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test: "held_image0.ppm" gives 0, while "good.ppm" gives npos.
                if (fileInfo.getFileName(Core::Frame::invalid, false).rfind("held", 0) != 0)
                {
                    return io->read(fileInfo, options);
                }
                auto out = HeldRead::create(fileInfo, options, context, _gate);
                // The thumbnail workers call this hook while the test thread counts the readers,
                // so the list needs the lock. The reader is made before the lock is taken, which
                // keeps the locked part short.
                std::lock_guard<std::mutex> lock(_mutex);
                // The list takes weak pointers: it must not prolong a reader's life, as the
                // destructor learns from their expiry that the readers are gone.
                _readers.push_back(out);
                return std::shared_ptr<IO::IRead>(out);
            });
    }

    ~HeldFiles()
    {
        // The gate has to open first, since a reader still waiting on it could not end and the
        // wait below would run out.
        release();
        // The hook captures this object, so it has to be removed before the members it uses are
        // destroyed.
        Thumbnail::setReadForTesting(nullptr);
        // Waiting here keeps a held reader from living on into the next test. With no reader
        // opened, all_of() is true at once.
        EXPECT_TRUE(waitUntil(
            [this]
            {
                std::lock_guard<std::mutex> lock(_mutex);
                return std::all_of(_readers.begin(), _readers.end(),
                                   [](const std::weak_ptr<HeldRead>& i) { return i.expired(); });
            }));
    }

    HeldFiles(const HeldFiles&) = delete;
    HeldFiles& operator=(const HeldFiles&) = delete;

    //! Waits until the workers have opened that many held readers.
    bool waitForOpened(size_t count)
    {
        return waitUntil(
            [this, count]
            {
                std::lock_guard<std::mutex> lock(_mutex);
                // Entries are never taken out, so the count only grows, and more readers than
                // asked for are fine too.
                return _readers.size() >= count;
            });
    }

    void release()
    {
        // A test may release the gate itself before the destructor does so again, and a second
        // set_value() would throw std::future_error.
        if (!_released)
        {
            _released = true;
            _release.set_value();
        }
    }

private:
    // Must stay declared before _gate: members are initialised in the order of their declaration,
    // and _gate is made from the future of this promise.
    std::promise<void> _release;
    std::shared_future<void> _gate;
    bool _released = false;
    std::mutex _mutex;
    std::vector<std::weak_ptr<HeldRead>> _readers;
};

class ThumbnailTest : public Test::IOContextTest
{
protected:
    void SetUp() override
    {
        // The base class has to run first, since the systems below are created on its context.
        IOContextTest::SetUp();
        glfwSystem = GLFW::System::create(context);
        io = IO::System::create(context);
        // Comes last because its workers read through the IO system and convert images with
        // OpenGL.
        thumbnail = ThumbnailSystem::create(context);
    }

    void TearDown() override { shutdown(); }

    //! Destroys the thumbnail system (which joins its worker) and the rest of the context.
    void shutdown()
    {
        // Some tests take the systems down themselves, after which TearDown() comes through here
        // again; the check lets the second call pass without effect.
        if (thumbnail && context)
        {
            context->removeSystem(thumbnail);
        }
        // The context has given up its reference by now, so the fixture's own is dropped next,
        // ahead of the IO and GLFW systems that the thumbnail system works with.
        thumbnail.reset();
        io.reset();
        glfwSystem.reset();
        textSystem.reset();
        context.reset();
    }

    //! A binary PPM of one colour.
    std::string writePPM(const std::string& name, uint16_t w, uint16_t h, const uint8_t rgb[3])
    {
        const std::string fileName = dir.file(name);
        std::ofstream out(fileName, std::ios::binary);
        // Nothing in the header is padded, so its length depends on the digits of the size:
        // 400x100 and 100x400 make files of equal length. A 4x2 image takes 11 bytes of header and
        // 24 of pixels.
        out << "P6\n" << w << " " << h << "\n255\n";
        // The cast keeps the product from being computed as int, where 65535 * 65535 would
        // overflow.
        for (size_t i = 0; i < size_t(w) * h; ++i)
        {
            out.write(reinterpret_cast<const char*>(rgb), 3);
        }
        return fileName;
    }

    std::string writeFile(const std::string& name, const std::string& bytes)
    {
        const std::string fileName = dir.file(name);
        // The temporary stream closes at the end of the statement, so the file is complete when
        // its name is returned.
        std::ofstream(fileName, std::ios::binary) << bytes;
        return fileName;
    }

    //! The file, or the whole sequence that a numbered file belongs to.
    static Core::FileSystem::FileInfo file(const std::string& fileName, bool sequence = false)
    {
        const Core::FileSystem::Path path(fileName);
        // The other frames of a sequence are found on disk, so a test has to write them before it
        // calls this.
        return sequence ? Core::FileSystem::FileInfo::getFileSequence(path, {".ppm"})
                        : Core::FileSystem::FileInfo(path);
    }

    template <typename T> static bool isReady(const std::future<T>& future)
    {
        // Tests check this before they call get(), which would otherwise block without limit on a
        // request that is never answered.
        return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    template <typename T> static bool isBrokenPromise(std::future<T>& future)
    {
        try
        {
            // A promise destroyed without a value or an error shows up here as broken_promise,
            // which is how cancelled and abandoned requests end. get() uses the future up, so it
            // can be examined only once. Exceptions other than std::future_error pass on to the
            // test.
            future.get();
        }
        catch (const std::future_error& e)
        {
            return e.code() == std::future_errc::broken_promise;
        }
        return false;
    }

    //! The text of the exception that the future holds.
    template <typename T> static std::string textOfStoredError(std::future<T>& future)
    {
        try
        {
            future.get();
        }
        catch (const Core::FileSystem::Error& e)
        {
            return e.what();
        }
        catch (const std::exception& e)
        {
            return std::string("not a file error: ") + e.what();
        }
        return "no error";
    }

    std::shared_ptr<Image::Image> image(const Core::FileSystem::FileInfo& fileInfo, const Image::Size& size,
                                        Image::Type type = Image::Type::None)
    {
        auto future = thumbnail->getImage(fileInfo, size, type);
        // The ASSERT macros return without a value and so cannot be used in this function. If the
        // time runs out the failure is recorded, but get() still waits; an error stored in the
        // future is thrown from here.
        EXPECT_TRUE(isReady(future.future));
        return future.future.get();
    }

    //! Four requests of each kind for held files, as many as the worker serves at once: the
    //! requests made after them stay queued. Returns once the worker has opened their readers.
    bool holdTheWorker(HeldFiles& held, std::vector<ThumbnailSystem::InfoFuture>& info,
                       std::vector<ThumbnailSystem::ImageFuture>& images)
    {
        for (int i = 0; i < 4; ++i)
        {
            // These files are never written, as a HeldRead opens nothing. The two kinds use
            // different names, so each of the eight requests is for a file of its own.
            info.push_back(thumbnail->getInfo(file(dir.file("held" + std::to_string(i) + ".ppm"))));
            images.push_back(thumbnail->getImage(file(dir.file("held_image" + std::to_string(i) + ".ppm")),
                                                 Image::Size(2, 2)));
        }
        // Four information readers and four image readers. Without this wait a request made next
        // could be taken up before the held ones.
        return held.waitForOpened(8);
    }

    zyl::Test::TempDir dir;
    std::shared_ptr<GLFW::System> glfwSystem;
    std::shared_ptr<IO::System> io;
    std::shared_ptr<ThumbnailSystem> thumbnail;
};

// Three different values, so that swapped channels show. The green of 200 also tells this colour
// from the pure red that some tests write over it.
const uint8_t teal[3] = {10, 200, 30};
} // namespace

TEST(ThumbnailFit, KeepsTheAspectWithinTheRequestedSize)
{
    struct Case
    {
        uint16_t w, h;
        float pixelAspectRatio;
        uint16_t requestW, requestH;
        uint16_t outW, outH;
    };
    // The requested size is a box to fit into. 1920x1080 in 100x100 gives 100 / 1.778 = 56.25, so
    // 56 rows. The 720x486 source with pixels .9 wide counts as 648x486, which is 4:3 and gives
    // 75. A requested height of 0 sets no limit, so 200x100 at width 100 becomes 100x50. A source
    // without height comes out square, 20x20 in a box of 50x20.
    const Case cases[] = {
        {1920, 1080, 1.F, 100, 100, 100, 56},
        {1080, 1920, 1.F, 100, 100, 56, 100},
        {720, 486, .9F, 100, 100, 100, 75},
        {640, 480, 1.F, 160, 160, 160, 120},
        {200, 100, 1.F, 100, 0, 100, 50},
        {100, 0, 1.F, 50, 20, 20, 20},
        // A pixel aspect ratio out of a file header that takes the width past 16 bits is held there.
        {60000, 10, 1000.F, 100, 100, 100, 1},
        // Less than a pixel across is one pixel.
        {1000, 10, 1.F, 64, 64, 64, 1},
        {10, 1000, 1.F, 64, 64, 1, 64},
    };
    for (const auto& i : cases)
    {
        Image::Info source(i.w, i.h, Image::Type::RGB_U16);
        source.pixelAspectRatio = i.pixelAspectRatio;
        const auto out =
            Thumbnail::getFitInfo(source, Image::Size(i.requestW, i.requestH), Image::Type::None);
        EXPECT_EQ(Image::Size(i.outW, i.outH), out.size) << i.w << "x" << i.h;
        // Image::Type::None asks for the type of the source.
        EXPECT_EQ(Image::Type::RGB_U16, out.type);
        // The fitted width already takes the pixel aspect ratio in, so the result has square
        // pixels; keeping the ratio would apply it twice.
        EXPECT_EQ(1.F, out.pixelAspectRatio);
    }
    EXPECT_EQ(Image::Type::L_F32, Thumbnail::getFitInfo(Image::Info(4, 4, Image::Type::RGB_U8),
                                                        Image::Size(2, 2), Image::Type::L_F32)
                                      .type);
}

TEST(ThumbnailFit, CacheKeys)
{
    Core::FileSystem::FileInfo fileInfo{Core::FileSystem::Path("/tmp/a.ppm"), false};
    const Thumbnail::FileStamp stamp{1700000000123456789, 4096};
    // The mixing step is written out here, so a change to how the library builds its keys makes
    // this test fail.
    const auto combine = [](uint64_t seed, uint64_t v)
    { return seed ^ (v + 0x9e3779b9 + (seed << 6) + (seed >> 2)); };
    // std::hash may give other values with another standard library, so the key is worked out at
    // run time and not written down as a number.
    const uint64_t h = std::hash<std::string>()(fileInfo.getFileName(Core::Frame::invalid, true));
    // h + 0x9e3779b9 is combine(0, h), because the shifts of a zero seed add nothing. The two
    // fields of the stamp are then mixed in, in this order.
    const uint64_t infoKey = combine(combine(h + 0x9e3779b9, 1700000000123456789), 4096);
    EXPECT_EQ(infoKey, Thumbnail::getInfoCacheKey(fileInfo, stamp));
    // A change of one in either field of the stamp has to give another key, or a rewritten file
    // would be answered from the cache.
    EXPECT_NE(infoKey, Thumbnail::getInfoCacheKey(fileInfo, {1700000000123456790, 4096}));
    EXPECT_NE(infoKey, Thumbnail::getInfoCacheKey(fileInfo, {1700000000123456789, 4097}));

    // The image key goes on from the information key. Width and height are mixed in as they are,
    // the type after a combine(0, type) of its own.
    const uint64_t imageKey =
        combine(combine(combine(infoKey, 64), 32), static_cast<uint64_t>(Image::Type::RGBA_U8) + 0x9e3779b9);
    EXPECT_EQ(imageKey,
              Thumbnail::getImageCacheKey(fileInfo, stamp, Image::Size(64, 32), Image::Type::RGBA_U8));
    // The same two numbers the other way round: the order of width and height has to count.
    EXPECT_NE(imageKey,
              Thumbnail::getImageCacheKey(fileInfo, stamp, Image::Size(32, 64), Image::Type::RGBA_U8));
    EXPECT_NE(imageKey, Thumbnail::getImageCacheKey(fileInfo, stamp, Image::Size(64, 32), Image::Type::None));
    EXPECT_NE(imageKey,
              Thumbnail::getImageCacheKey(fileInfo, {1, 4096}, Image::Size(64, 32), Image::Type::RGBA_U8));
}

TEST_F(ThumbnailTest, InfoOfAFileAndOfASequence)
{
    writePPM("seq.0001.ppm", 4, 2, teal);
    writePPM("seq.0002.ppm", 4, 2, teal);
    const auto single = writePPM("one.ppm", 3, 5, teal);

    auto a = thumbnail->getInfo(file(single));
    // Both frames are on disk by now, so the sequence spans frames 1 to 2, which the range below
    // confirms.
    const auto sequence = file(dir.file("seq.0001.ppm"), true);
    auto b = thumbnail->getInfo(sequence);
    EXPECT_NE(0U, a.uid);
    // Uids are what the cancel calls go by, so two open requests must not share one.
    EXPECT_NE(a.uid, b.uid);
    ASSERT_TRUE(isReady(a.future));
    ASSERT_TRUE(isReady(b.future));
    const IO::Info infoA = a.future.get();
    EXPECT_EQ(single, infoA.fileName);
    ASSERT_EQ(1U, infoA.video.size());
    EXPECT_EQ(Image::Size(3, 5), infoA.video[0].info.size);
    EXPECT_EQ(Image::Type::RGB_U8, infoA.video[0].info.type);
    const IO::Info infoB = b.future.get();
    ASSERT_EQ(1U, infoB.video.size());
    // The information of a sequence carries the name of the sequence and not that of the frame
    // that was read.
    EXPECT_EQ(sequence.getFileName(), infoB.fileName);
    ASSERT_EQ(1U, infoB.video[0].sequence.ranges.size());
    EXPECT_EQ(1, infoB.video[0].sequence.ranges[0].min);
    EXPECT_EQ(2, infoB.video[0].sequence.ranges[0].max);

    // Two entries make 0.2 %, so one entry counts for 0.1 %.
    EXPECT_FLOAT_EQ(.2F, thumbnail->getInfoCachePercentage());
    EXPECT_EQ(0.F, thumbnail->getImageCachePercentage());

    const ThumbnailSystem::InfoFuture empty;
    EXPECT_FALSE(empty.future.valid());
    // A uid of 0 therefore means no request, in keeping with the non-zero uid checked above.
    EXPECT_EQ(0U, empty.uid);

    // The statistics are logged at the first tick.
    context->tick(std::chrono::steady_clock::now(), std::chrono::microseconds(0));
    // The fixture gives up its references before the log is ended and read. TearDown() later finds
    // thumbnail null and skips its removal from the context.
    thumbnail.reset();
    io.reset();
    glfwSystem.reset();
    const auto log = endAndReadLog("zyl::AV::ThumbnailSystem");
    EXPECT_THAT(log, ::testing::Contains("Info cache: 0.2%"));
}

TEST_F(ThumbnailTest, ImagesAreFittedAndConverted)
{
    const auto fileInfo = file(writePPM("wide.ppm", 40, 20, teal));
    struct Case
    {
        Image::Size request;
        Image::Type type;
        Image::Size size;
        Image::Type outType;
    };
    // In turn: scaled only, converted only, neither, and both at once. 40x20 in a box of 10x10
    // becomes 10x5.
    const Case cases[] = {
        {{10, 10}, Image::Type::None, {10, 5}, Image::Type::RGB_U8},
        {{40, 20}, Image::Type::RGBA_U8, {40, 20}, Image::Type::RGBA_U8},
        {{40, 20}, Image::Type::None, {40, 20}, Image::Type::RGB_U8},
        {{8, 8}, Image::Type::RGB_U16, {8, 4}, Image::Type::RGB_U16},
    };
    for (const auto& i : cases)
    {
        const auto out = image(fileInfo, i.request, i.type);
        ASSERT_TRUE(out);
        EXPECT_EQ(i.size, out->getSize());
        EXPECT_EQ(i.outType, out->getType());
        // The plugin name has to survive the conversion, which makes a new image.
        EXPECT_EQ("PPM", out->getPluginName());
        // One colour stays that colour through the scaling filter.
        const size_t channels = Image::getChannelCount(i.outType);
        for (uint16_t y = 0; y < i.size.h; ++y)
        {
            for (uint16_t x = 0; x < i.size.w; ++x)
            {
                for (size_t c = 0; c < channels; ++c)
                {
                    // The source has no alpha, so a fourth channel must come out opaque.
                    const uint8_t expected = c < 3 ? teal[c] : 255;
                    const uint8_t* pixel = out->getData(y) + x * Image::getByteCount(i.outType);
                    // An 8-bit value v becomes v * 257 in 16 bits, 200 for instance 51400, and 255
                    // becomes 65535. Dividing by 257 leads back; as the division truncates, a
                    // result one too low would show as 199.
                    const int value = Image::DataType::U16 == Image::getDataType(i.outType)
                                          ? reinterpret_cast<const uint16_t*>(pixel)[c] / 257
                                          : pixel[c];
                    // An ASSERT stops at the first wrong channel instead of reporting hundreds of
                    // them.
                    ASSERT_EQ(expected, value) << x << "," << y << " channel " << c;
                }
            }
        }
    }
    // The four images take about 6 KB, a tiny part of the default maximum of 256 MiB, so it is the
    // number of entries that sets the percentage here.
    EXPECT_FLOAT_EQ(.4F, thumbnail->getImageCachePercentage());
}

TEST_F(ThumbnailTest, VeryWideAndTallImagesKeepOnePixel)
{
    const auto wide = image(file(writePPM("wide.ppm", 1000, 10, teal)), Image::Size(64, 64));
    ASSERT_TRUE(wide);
    // 64 * 10 / 1000 is .64 of a row, which must not be cut to an empty image.
    EXPECT_EQ(Image::Size(64, 1), wide->getSize());
    // Byte 1 is the green of the first pixel; a single row scaled from ten has to keep the colour.
    EXPECT_EQ(teal[1], wide->getData()[1]);
    const auto tall = image(file(writePPM("tall.ppm", 10, 1000, teal)), Image::Size(64, 64));
    ASSERT_TRUE(tall);
    EXPECT_EQ(Image::Size(1, 64), tall->getSize());
}

TEST_F(ThumbnailTest, RepeatedRequestsAreAnsweredFromTheCaches)
{
    const auto first = writePPM("seq.0001.ppm", 16, 8, teal);
    writePPM("seq.0002.ppm", 16, 8, teal);
    const auto fileInfo = file(first, true);

    auto info = thumbnail->getInfo(fileInfo);
    ASSERT_TRUE(isReady(info.future));
    info.future.get();
    const auto source = image(fileInfo, Image::Size(16, 8));
    const auto small = image(fileInfo, Image::Size(4, 4));
    ASSERT_TRUE(source);
    ASSERT_TRUE(small);
    EXPECT_EQ(Image::Size(4, 2), small->getSize());
    // The two sizes of one sequence are entries of their own.
    EXPECT_FLOAT_EQ(.2F, thumbnail->getImageCachePercentage());

    // Other pixels under the same name, size and modification time: only the caches can answer,
    // with the very objects they answered first.
    const auto time = std::filesystem::last_write_time(first);
    const uint8_t red[3] = {255, 0, 0};
    writePPM("seq.0001.ppm", 16, 8, red);
    // The time stamp is part of the cache key. Left at the time of the second write, it would make
    // the system read the red file.
    std::filesystem::last_write_time(first, time);
    // This compares pointers, so an equal image read anew would not pass.
    EXPECT_EQ(source, image(fileInfo, Image::Size(16, 8)));
    EXPECT_EQ(small, image(fileInfo, Image::Size(4, 4)));
    info = thumbnail->getInfo(fileInfo);
    ASSERT_TRUE(isReady(info.future));
    EXPECT_EQ(16, info.future.get().video[0].info.size.w);
    // With the files gone, a later request can succeed only from a cache.
    std::filesystem::remove(first);
    std::filesystem::remove(dir.file("seq.0002.ppm"));

    // New plugin options may read files differently, so they empty the caches.
    io->setOptions("PPM", io->getOptions("PPM"));
    info = thumbnail->getInfo(fileInfo);
    ASSERT_TRUE(isReady(info.future));
    EXPECT_THAT(textOfStoredError(info.future), HasSubstr("Cannot open file"));
    auto imageFuture = thumbnail->getImage(fileInfo, Image::Size(4, 4));
    ASSERT_TRUE(isReady(imageFuture.future));
    EXPECT_THAT(textOfStoredError(imageFuture.future), HasSubstr("Cannot open file"));
    // Failed requests leave no entry, so a level of 0 shows that the caches were emptied and not
    // filled again.
    EXPECT_EQ(0.F, thumbnail->getInfoCachePercentage());
    EXPECT_EQ(0.F, thumbnail->getImageCachePercentage());
}

TEST_F(ThumbnailTest, ClearCacheMakesTheNextRequestReadTheFile)
{
    const uint8_t red[3] = {255, 0, 0};
    const auto fileName = writePPM("a.ppm", 4, 4, teal);
    const auto fileInfo = file(fileName);
    // Puts the teal version into the cache. Its green is 200 and that of the red version is 0, so
    // one byte tells which file was read.
    EXPECT_EQ(teal[1], image(fileInfo, Image::Size(2, 2))->getData()[1]);
    const auto time = std::filesystem::last_write_time(fileName);
    writePPM("a.ppm", 4, 4, red);
    // With the size and the time unchanged, the rewritten file looks like the old one, and the
    // next request is expected to give the outdated answer.
    std::filesystem::last_write_time(fileName, time);
    EXPECT_EQ(teal[1], image(fileInfo, Image::Size(2, 2))->getData()[1]);
    thumbnail->clearCache();
    EXPECT_EQ(red[1], image(fileInfo, Image::Size(2, 2))->getData()[1]);
}

TEST_F(ThumbnailTest, AFileWrittenAgainIsReadAgain)
{
    // A frame rendered anew under its name: another modification time, or another size, or both.
    struct Case
    {
        std::string name;
        Image::Size before, after;
        bool sameTime;
        Image::Size thumbnailBefore, thumbnailAfter;
    };
    const Case cases[] = {
        // PPM headers of the same length: only the time tells.
        {"turned", {400, 100}, {100, 400}, false, {100, 25}, {25, 100}},
        {"grown", {400, 100}, {400, 200}, true, {100, 25}, {100, 50}},
    };
    for (const auto& i : cases)
    {
        // For a sequence only the first frame is written again, and that alone has to be noticed.
        for (const bool sequence : {false, true})
        {
            const std::string name = i.name + (sequence ? ".0001.ppm" : ".ppm");
            // The first write and its requests fill the caches, so that the second round could go
            // wrong by finding the old answers.
            const auto fileName = writePPM(name, i.before.w, i.before.h, teal);
            if (sequence)
            {
                writePPM(i.name + ".0002.ppm", i.before.w, i.before.h, teal);
            }
            const auto fileInfo = file(fileName, sequence);
            auto info = thumbnail->getInfo(fileInfo);
            ASSERT_TRUE(isReady(info.future));
            EXPECT_EQ(i.before, info.future.get().video.at(0).info.size) << name;
            auto thumb = image(fileInfo, Image::Size(100, 100));
            ASSERT_TRUE(thumb);
            EXPECT_EQ(i.thumbnailBefore, thumb->getSize()) << name;

            // Taken before the second write, as the base for either the same time or one that is
            // surely different.
            const auto time = std::filesystem::last_write_time(fileName);
            writePPM(name, i.after.w, i.after.h, teal);
            // The clock that stamps files may not have moved on since the first write.
            std::filesystem::last_write_time(fileName, i.sameTime ? time : time + std::chrono::seconds(1));
            // fileInfo was made before the file was written again, so the change has to be found
            // on disk and not in this object.
            info = thumbnail->getInfo(fileInfo);
            ASSERT_TRUE(isReady(info.future));
            EXPECT_EQ(i.after, info.future.get().video.at(0).info.size) << name;
            thumb = image(fileInfo, Image::Size(100, 100));
            ASSERT_TRUE(thumb);
            EXPECT_EQ(i.thumbnailAfter, thumb->getSize()) << name;
        }
    }
}

TEST_F(ThumbnailTest, FailuresReachTheFuture)
{
    struct Case
    {
        std::string name;
        std::string bytes; //!< Empty: the file does not exist.
        std::string error;
    };
    // Each expected text is a part of the message that starts at the file name, so the directory
    // before it does not matter. The truncated file ends before the maximum value of its header.
    const std::vector<Case> cases = {
        {"missing.ppm", "", "missing.ppm: Cannot open file"},
        {"notes.xyz", "P6 1 1 255 abc", "notes.xyz: " + text("error_file_read")},
        {"garbage.ppm", "P9 zz", "garbage.ppm: "},
        {"truncated.ppm", "P6 1 1", "truncated.ppm: Cannot read."},
        // Movies fail with FFmpeg's reason, not with an answer of nothing.
        {"missing.mp4", "", "missing.mp4: No such file or directory"},
        {"garbage.mp4", "not a movie at all", "garbage.mp4: Invalid data found when processing input"},
    };
    for (const auto& i : cases)
    {
        const auto fileName = i.bytes.empty() ? dir.file(i.name) : writeFile(i.name, i.bytes);
        auto info = thumbnail->getInfo(file(fileName));
        // Inside the loop this variable hides the fixture's image() function; the call after the
        // loop reaches the function again.
        auto image = thumbnail->getImage(file(fileName), Image::Size(8, 8), Image::Type::RGBA_U8);
        ASSERT_TRUE(isReady(info.future));
        ASSERT_TRUE(isReady(image.future));
        // Both kinds of request have to carry the reason themselves, as either may be the only one
        // an application makes.
        EXPECT_THAT(textOfStoredError(info.future), HasSubstr(i.error)) << i.name;
        EXPECT_THAT(textOfStoredError(image.future), HasSubstr(i.error)) << i.name;
    }
    // Failures are not cached, and the worker goes on.
    EXPECT_EQ(0.F, thumbnail->getInfoCachePercentage());
    EXPECT_TRUE(image(file(writePPM("good.ppm", 2, 2, teal)), Image::Size(2, 2)));
}

TEST_F(ThumbnailTest, AFileCutShortFailsWithTheReadersError)
{
    // Files of other programs cut to 60 % of their bytes: the header holds, so the information
    // comes, and the image fails as the reader fails, not as a file without images.
    ZYL_REQUIRE_TOOL("convert");
    ZYL_REQUIRE_TOOL("oiiotool");
    struct Case
    {
        const char* name;
        std::string command; //!< Writes the file given after it.
    };
    // Random pixels hardly compress, so the cut falls well inside the pixel data and leaves the
    // header whole.
    const std::string noise = "convert -size 64x64 xc: +noise Random -set colorspace sRGB";
    const Case cases[] = {{"cut.png", noise},
                          {"cut.sgi", noise},
                          {"cut.exr", "oiiotool " + FormatTest::oiioPattern(64, 64, 3) + " -o"}};
    for (const auto& i : cases)
    {
        const std::string fileName = dir.file(i.name);
        // The quotes keep the shell from splitting the path.
        ASSERT_TRUE(FormatTest::runTool(i.command + " '" + fileName + "'")) << i.name;
        auto bytes = FormatTest::readFile(fileName);
        // Multiplied before it is divided: 6 / 10 alone would be 0 in integers. A file of 1000
        // bytes keeps 600.
        bytes.resize(bytes.size() * 6 / 10);
        FormatTest::writeFile(fileName, bytes);

        auto info = thumbnail->getInfo(file(fileName));
        ASSERT_TRUE(isReady(info.future));
        EXPECT_EQ(1U, info.future.get().video.size()) << i.name;
        // At the size of the source the first type needs no conversion and the second does; the
        // reader's error has to come through on both ways.
        for (const auto type : {Image::Type::None, Image::Type::RGBA_U8})
        {
            auto image = thumbnail->getImage(file(fileName), Image::Size(64, 64), type);
            ASSERT_TRUE(isReady(image.future));
            EXPECT_THAT(textOfStoredError(image.future), HasSubstr(fileName + ": ")) << i.name;
        }
    }
}

TEST_F(ThumbnailTest, CancelWithdrawsOnlyQueuedRequests)
{
    const auto good = file(writePPM("good.ppm", 2, 2, teal));
    // This request is answered before the worker is held, but its value stays in the future until
    // the end of the test.
    auto answered = thumbnail->getInfo(good);
    ASSERT_TRUE(isReady(answered.future));

    // Four held requests of each kind fill the worker's hands, so that the ones behind them stay
    // queued.
    HeldFiles held(context, io);
    std::vector<ThumbnailSystem::InfoFuture> heldInfo;
    std::vector<ThumbnailSystem::ImageFuture> heldImages;
    ASSERT_TRUE(holdTheWorker(held, heldInfo, heldImages));

    // Two requests for the same file: cancelling goes by uid, so the second must be answered
    // although the first is withdrawn.
    auto cancelled = thumbnail->getInfo(good);
    auto kept = thumbnail->getInfo(good);
    auto cancelledImage = thumbnail->getImage(good, Image::Size(1, 1));
    thumbnail->cancelInfo(cancelled.uid);
    thumbnail->cancelImage(cancelledImage.uid);
    // None of these three calls may have an effect: the first request has its answer, the second
    // uid was not handed out, and the third belongs to an information request and not to an image.
    thumbnail->cancelInfo(answered.uid);
    thumbnail->cancelInfo(kept.uid + 1000);
    thumbnail->cancelImage(cancelled.uid);
    // The gate opens only after the cancel calls. Opened earlier, it would let the worker take up
    // the queued requests before they could be withdrawn.
    held.release();

    ASSERT_TRUE(isReady(cancelled.future));
    EXPECT_TRUE(isBrokenPromise(cancelled.future));
    ASSERT_TRUE(isReady(cancelledImage.future));
    EXPECT_TRUE(isBrokenPromise(cancelledImage.future));
    ASSERT_TRUE(isReady(kept.future));
    EXPECT_EQ(Image::Size(2, 2), kept.future.get().video.at(0).info.size);
    // Cancelling an answered request does not take its value back.
    EXPECT_EQ(Image::Size(2, 2), answered.future.get().video.at(0).info.size);
    for (auto& i : heldImages)
    {
        ASSERT_TRUE(isReady(i.future));
        // The held requests were already being served, so they end with the reader's own error and
        // not with a broken promise.
        EXPECT_THAT(textOfStoredError(i.future), HasSubstr("let go"));
    }
}

TEST_F(ThumbnailTest, ShutdownEndsEveryOpenRequestAndWaitsForNoStuckFile)
{
    const auto good = file(writePPM("good.ppm", 2, 2, teal));

    // Requests whose readers never answer fill the worker's hands, and the requests behind them
    // stay queued.
    HeldFiles held(context, io);
    std::vector<ThumbnailSystem::InfoFuture> info;
    std::vector<ThumbnailSystem::ImageFuture> images;
    ASSERT_TRUE(holdTheWorker(held, info, images));
    // These stay in the queue, so shutdown has to end requests in both states: being read and not
    // yet begun.
    for (int i = 0; i < 6; ++i)
    {
        info.push_back(thumbnail->getInfo(good));
    }
    images.push_back(thumbnail->getImage(good, Image::Size(2, 2)));

    const auto start = std::chrono::steady_clock::now();
    // The gate is still closed here; it opens when held is destroyed at the end of the test.
    shutdown();
    // Five seconds is half of the default request timeout, so shutdown cannot have waited for the
    // stuck readers to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (auto& i : info)
    {
        // get() would block on a promise that still exists, so a request forgotten by the shutdown
        // shows as a hang here and not as a failed check.
        EXPECT_TRUE(isBrokenPromise(i.future));
    }
    for (auto& i : images)
    {
        EXPECT_TRUE(isBrokenPromise(i.future));
    }
}

TEST_F(ThumbnailTest, AFileThatNeverAnswersHoldsBackNoOther)
{
    // The time limit in the shutdown test counts on this default being well above five seconds.
    EXPECT_EQ(std::chrono::milliseconds(10000), thumbnail->getRequestTimeout());
    thumbnail->setRequestTimeout(std::chrono::milliseconds(200));
    EXPECT_EQ(std::chrono::milliseconds(200), thumbnail->getRequestTimeout());
    HeldFiles held(context, io);
    std::vector<std::pair<std::string, ThumbnailSystem::InfoFuture>> heldInfo;
    std::vector<std::pair<std::string, ThumbnailSystem::ImageFuture>> heldImages;
    // Five of each kind is one more than the worker serves at once, so the fifth starts out in the
    // queue and can be taken up only after another has timed out.
    for (int i = 0; i < 5; ++i)
    {
        const auto fileInfo = file(dir.file("held" + std::to_string(i) + ".ppm"));
        // The name is kept beside the future because the timeout message begins with it.
        heldInfo.emplace_back(fileInfo.getFileName(), thumbnail->getInfo(fileInfo));
        heldImages.emplace_back(fileInfo.getFileName(), thumbnail->getImage(fileInfo, Image::Size(2, 2)));
    }
    // Queued behind them, answered all the same while the held files are still held.
    for (uint16_t i = 1; i <= 3; ++i)
    {
        const auto fileInfo = file(writePPM("good" + std::to_string(i) + ".ppm", i, 2, teal));
        auto info = thumbnail->getInfo(fileInfo);
        // The held readers are not released in this test. The places come free when the stuck
        // requests pass the 200 ms limit, which is far below the ten seconds allowed here.
        ASSERT_TRUE(isReady(info.future));
        // The width differs from file to file, so an answer given to the wrong request would show.
        EXPECT_EQ(Image::Size(i, 2), info.future.get().video.at(0).info.size);
        const auto answer = image(fileInfo, Image::Size(i, 2));
        ASSERT_TRUE(answer);
        EXPECT_EQ(Image::Size(i, 2), answer->getSize());
    }
    const auto timedOut = [this](const std::string& fileName)
    { return fileName + ": " + text("error_thumbnail_timeout"); };
    for (auto& i : heldInfo)
    {
        ASSERT_TRUE(isReady(i.second.future));
        // The prefix comes from textOfStoredError(): a timeout must not be reported as a file
        // error.
        EXPECT_EQ("not a file error: " + timedOut(i.first), textOfStoredError(i.second.future));
    }
    for (auto& i : heldImages)
    {
        ASSERT_TRUE(isReady(i.second.future));
        EXPECT_EQ("not a file error: " + timedOut(i.first), textOfStoredError(i.second.future));
    }
}

TEST_F(ThumbnailTest, AFIFOHoldsBackNoThumbnail)
{
    // A FIFO among the files of a folder: it is refused at once, and every other file is answered.
    zyl::Test::Fifo fifo(dir.file("0_pipe.png"));
    ASSERT_TRUE(fifo.isMade());
    // The FIFO is asked for first. Opening one for reading normally blocks until a writer comes,
    // which would keep a worker from the files behind it.
    std::vector<std::string> files = {fifo.getFileName()};
    // With the FIFO this makes eight requests of each kind, more than are served at once, so some
    // have to wait for a place.
    for (uint16_t i = 1; i <= 7; ++i)
    {
        files.push_back(writePPM(std::to_string(i) + ".ppm", i, 3, teal));
    }
    std::vector<ThumbnailSystem::InfoFuture> info;
    std::vector<ThumbnailSystem::ImageFuture> images;
    for (const auto& i : files)
    {
        info.push_back(thumbnail->getInfo(file(i)));
        images.push_back(thumbnail->getImage(file(i), Image::Size(16, 16), Image::Type::RGBA_U8));
    }
    for (size_t i = 0; i < files.size(); ++i)
    {
        ASSERT_TRUE(isReady(info[i].future)) << files[i];
        ASSERT_TRUE(isReady(images[i].future)) << files[i];
        // Entry 0 is the FIFO, whose two requests must fail with a message that names it.
        if (0 == i)
        {
            EXPECT_THAT(textOfStoredError(info[i].future), HasSubstr(files[i] + ": "));
            EXPECT_THAT(textOfStoredError(images[i].future), HasSubstr(files[i] + ": "));
        }
        else
        {
            EXPECT_EQ(3, info[i].future.get().video.at(0).info.size.h) << files[i];
            EXPECT_TRUE(images[i].future.get()) << files[i];
        }
    }
    EXPECT_FALSE(fifo.wasWaitedOn());
}

TEST_F(ThumbnailTest, TheImageCacheKeepsItsBytesAndLetsGoOfTheRest)
{
    // 256 shifted by 20 bits is 268435456 bytes, or 256 MiB.
    EXPECT_EQ(size_t(256) << 20, thumbnail->getImageCacheMaxBytes());
    // An RGBA_U8 answer of 64 by 64 pixels takes 16384 bytes, so the maximum set below, 49152,
    // holds exactly three.
    const size_t bytes = 64 * 64 * 4;
    thumbnail->setImageCacheMaxBytes(3 * bytes);
    EXPECT_EQ(3 * bytes, thumbnail->getImageCacheMaxBytes());
    std::vector<Core::FileSystem::FileInfo> files;
    std::vector<std::weak_ptr<Image::Image>> answers;
    for (int i = 0; i < 5; ++i)
    {
        files.push_back(file(writePPM("f" + std::to_string(i) + ".ppm", 64, 64, teal)));
        const auto answer = image(files.back(), Image::Size(64, 64), Image::Type::RGBA_U8);
        ASSERT_TRUE(answer);
        // Only a weak pointer outlasts the loop body, so from then on an answer lives only as long
        // as the thumbnail system holds it.
        answers.push_back(answer);
    }
    // The cache holds the newest three answers; the others, which the application no longer
    // holds either, are freed.
    const auto alive = [&answers]
    {
        std::vector<bool> out;
        for (const auto& i : answers)
        {
            out.push_back(!i.expired());
        }
        return out;
    };
    EXPECT_EQ((std::vector<bool>{false, false, true, true, true}), alive());
    // Three answers fill the maximum to the byte. The level follows the bytes here, as three
    // entries alone would be far from 100 %.
    EXPECT_FLOAT_EQ(100.F, thumbnail->getImageCachePercentage());
    // The same object comes back, so the request was answered from the cache and not by a new
    // read.
    EXPECT_EQ(answers[4].lock(), image(files[4], Image::Size(64, 64), Image::Type::RGBA_U8));

    // An answer larger than the whole cache is not kept, and drops nothing.
    std::weak_ptr<Image::Image> large = image(files[0], Image::Size(128, 128), Image::Type::RGBA_U8);
    // The worker lets go of its own reference just after the answer.
    EXPECT_TRUE(waitFor([&large] { return large.expired(); }));
    // The large answer takes 128 * 128 * 4 = 65536 bytes, more than the 49152 allowed. Making room
    // for it would have emptied the cache for nothing.
    EXPECT_EQ((std::vector<bool>{false, false, true, true, true}), alive());

    // A smaller maximum lets go at once.
    thumbnail->setImageCacheMaxBytes(bytes);
    // There is room for one answer now, and the newest has to be the one that stays.
    EXPECT_TRUE(waitFor([&] { return alive() == std::vector<bool>{false, false, false, false, true}; }));
    thumbnail->setImageCacheMaxBytes(0);
    EXPECT_TRUE(waitFor([&] { return answers[4].expired(); }));
    // With a maximum of 0 the level still has to come out as 0, where a plain division by the
    // maximum would give no usable number.
    EXPECT_TRUE(waitFor([&] { return 0.F == thumbnail->getImageCachePercentage(); }));
}

TEST_F(ThumbnailTest, AFailedConversionReachesTheFuture)
{
    // No OpenGL implementation holds a frame buffer 65535 pixels wide.
    const auto fileInfo = file(writePPM("thin.ppm", 65535, 1, teal));
    // The requested size is that of the file, so it is the change from RGB_U8 to RGBA_U8 that
    // calls for the frame buffer.
    auto thin = thumbnail->getImage(fileInfo, Image::Size(65535, 1), Image::Type::RGBA_U8);
    ASSERT_TRUE(isReady(thin.future));
    try
    {
        thin.future.get();
        // Reached only if get() does not throw. This macro records the failure and goes on, so the
        // handler below is not involved.
        ADD_FAILURE() << "no error";
    }
    catch (const ThumbnailError& e)
    {
        // The sentence, not the buffer's key.
        EXPECT_EQ(fileInfo.getFileName() + ": The OpenGL frame buffer cannot be initialized.", e.what());
    }
    EXPECT_EQ(0.F, thumbnail->getImageCachePercentage());
    // The same file at a size that OpenGL can hold shows that the failed conversion left the
    // worker able to convert.
    const auto converted = image(fileInfo, Image::Size(40, 40), Image::Type::RGBA_U8);
    ASSERT_TRUE(converted);
    EXPECT_EQ(Image::Size(40, 1), converted->getSize());
}

TEST_F(ThumbnailTest, WithoutItsShadersEveryRequestIsAnswered)
{
    // Without the converter's shaders the worker starts and answers what needs no conversion;
    // each conversion fails with the reason, and the requests after it are answered all the same.
    shutdown();
    zyl::Test::TempDir resources;
    // The new directory is empty, so no shader can be found in it. It is set before the context is
    // created, so that the systems start out with it.
    env.set("ZYL_RESOURCE_PATH", resources.path());
    context = Core::Context::create("iotest");
    textSystem = context->getSystemT<Core::TextSystem>();
    // The same order as in SetUp(): the thumbnail system comes after the systems it uses.
    glfwSystem = GLFW::System::create(context);
    io = IO::System::create(context);
    thumbnail = ThumbnailSystem::create(context);

    const auto fileInfo = file(writePPM("still.ppm", 4, 2, teal));
    // The second pass shows that a failed conversion does not stop the requests that come after
    // it.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Half the size of the file, so the image has to be scaled by the converter.
        auto converted = thumbnail->getImage(fileInfo, Image::Size(2, 1));
        // A new name for each pass, so the information is read from a file and not taken from the
        // cache.
        auto info = thumbnail->getInfo(file(writePPM("other" + std::to_string(pass) + ".ppm", 3, 5, teal)));
        // The size and the type of the file itself: this needs no conversion and has to succeed.
        auto source = thumbnail->getImage(fileInfo, Image::Size(4, 2));
        ASSERT_TRUE(isReady(converted.future));
        EXPECT_THAT(textOfStoredError(converted.future),
                    ::testing::AllOf(HasSubstr("zylAVImageConvert"), HasSubstr("Cannot open file")));
        ASSERT_TRUE(isReady(info.future));
        EXPECT_EQ(Image::Size(3, 5), info.future.get().video.at(0).info.size);
        ASSERT_TRUE(isReady(source.future));
        const auto image = source.future.get();
        ASSERT_TRUE(image);
        EXPECT_EQ(Image::Size(4, 2), image->getSize());
    }
    // One entry, the image at its own size. The failed conversions left none, and the second pass
    // found the first one's answer.
    EXPECT_FLOAT_EQ(.1F, thumbnail->getImageCachePercentage());
}
