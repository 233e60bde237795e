/*
 * Checks the I/O system from its caller's side: which plugin a file name leads to, which errors
 * come back, what reaches the log and how options change. The frame queue is then tested by
 * itself, without a context. Tests on the fixture get a system made in a new context, whose log
 * goes to a scratch folder. That log is complete only after its last holder is gone, so log tests
 * let go of readers and the system before they read it.
 */
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/IPlugin.h>
#include <zylAV/IO/System.h>

#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>
#include <zylCore/tests/Fifo.h>
#include <zylCore/tests/TurkishLocale.h>

#include <gmock/gmock.h>
#include <picojson.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace zyl;
using namespace zyl::AV;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
class IOSystemTest : public Test::IOSystemContextTest<IO::System>
{
};
} // namespace

TEST_F(IOSystemTest, PluginsAndExtensions)
{
    const std::set<std::string> names = {"Cineon", "DPX", "FFmpeg", "IFF", "JPEG", "OpenEXR",
                                         "PNG",    "PPM", "RLA",    "SGI", "TIFF", "Targa"};
    EXPECT_EQ(names, system->getPluginNames());
    // A plugin that gains or loses an extension changes this count, and the FIFO test below then
    // covers the new set, since it loops over the same list.
    EXPECT_EQ(37u, system->getFileExtensions().size());
    const auto& sequence = system->getSequenceExtensions();
    EXPECT_EQ(19u, sequence.size());
    EXPECT_EQ(0u, sequence.count(".mov"));
    EXPECT_EQ(1u, sequence.count(".bw"));
}

TEST_F(IOSystemTest, StartUpLogWalksThePluginsInNameOrder)
{
    system.reset();
    std::vector<std::string> plugins;
    std::vector<std::string> sgi;
    const auto lines = endAndReadLog("zyl::AV::IO::System");
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto pos = lines[i].find("I/O plugin: ");
        if (pos != std::string::npos)
        {
            // 12 is the length of "I/O plugin: ", so a line ending in "I/O plugin: SGI" yields
            // "SGI".
            plugins.push_back(lines[i].substr(pos + 12));
            // The bound keeps both following lines in range. Without them sgi stays empty, and the
            // ASSERT below ends the test before sgi[0] is touched.
            if ("SGI" == plugins.back() && i + 2 < lines.size())
            {
                sgi = {lines[i + 1], lines[i + 2]};
            }
        }
    }
    // The order is by character code, not alphabetical without case: "TIFF" comes before "Targa"
    // because 'I' sorts before 'a'.
    EXPECT_THAT(plugins, ElementsAre("Cineon", "DPX", "FFmpeg", "IFF", "JPEG", "OpenEXR", "PNG", "PPM", "RLA",
                                     "SGI", "TIFF", "Targa"));
    ASSERT_EQ(2u, sgi.size());
    // The text, not its key.
    EXPECT_THAT(sgi[0], HasSubstr("    Information: SGI: reads SGI images with 8 or 16 bits per channel"));
    EXPECT_THAT(sgi[1], HasSubstr("    File extensions: .bw, .rgb, .rgba, .sgi"));
}

TEST_F(IOSystemTest, ExtensionsMatchWithoutCaseButSequencesExactly)
{
    struct Case
    {
        std::string name;
        bool read;
        bool sequence;
    };
    // "/tmp/.dpx" is a bare dot file, so it counts as having no extension. "shot.0001.DPX" can be
    // read, yet is no sequence, because only the sequence lookup minds case.
    const std::vector<Case> cases = {
        {"shot.0001.dpx", true, true}, {"shot.0001.DPX", true, false}, {"movie.MOV", true, false},
        {"movie.mov", true, false},    {"frame.tga", true, true},      {"noextension", false, false},
        {"/tmp/.dpx", false, false},   {"sound.flac", false, false},   {"pic.JfIf", true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read, system->canRead(fileInfo(c.name)));
        // The same flag serves reading and writing because canWrite() goes by extension here:
        // "movie.mov" gives true, although write() throws for it in the error test below.
        EXPECT_EQ(c.read, system->canWrite(fileInfo(c.name), IO::Info()));
        EXPECT_EQ(c.sequence, system->canSequence(fileInfo(c.name)));
    }
}

TEST_F(IOSystemTest, UpperCaseExtensionsMatchInEveryLocale)
{
    // Turkish rules lower 'I' to a dotless letter, so lowering "TIF" by locale would not give
    // "tif" and the lookup would miss.
    zyl::Test::TurkishLocale turkish;
    if (!turkish.isActive())
    {
        GTEST_SKIP() << "no Turkish locale";
    }
    for (const std::string name : {"OUT.0001.TIF", "OUT.0001.TIFF", "OUT.0001.CIN", "OUT.0001.JFIF"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(system->canWrite(fileInfo(name), IO::Info()));
    }
    for (const std::string name : {"a.TIF", "a.IFF", "a.AVI", "a.GIF", "a.MXF"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(system->canRead(fileInfo(name)));
    }
}

TEST_F(IOSystemTest, NoReaderOrWriterIsAnError)
{
    // The expected message is looked up by its id, so the test does not depend on the wording. The
    // whole error reads as file name, colon, text.
    const std::string writeError = ": " + text("error_file_write");
    const std::string readError = ": " + text("error_file_read");
    // Read-only formats are found by their extension and give no writer.
    for (const std::string name : {"frame.tga", "frame.IFF", "movie.mov", "noextension", "/tmp/.dpx"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(name + writeError, errorOf([&] { system->write(fileInfo(name), IO::Info()); }));
    }
    for (const std::string name : {"noextension", "/tmp/.dpx", "sound.flac"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(name + readError, errorOf([&] { system->read(fileInfo(name)); }));
    }

    // A sequence is named by its whole frame range.
    Core::FileSystem::FileInfo sequence(Core::FileSystem::Path("/tmp/shot.1-10.sgi"), false);
    sequence.evalSequence();
    EXPECT_EQ("/tmp/shot.1-10.sgi" + writeError, errorOf([&] { system->write(sequence, IO::Info()); }));
}

TEST_F(IOSystemTest, FileThatCannotBeReadIsNamedOnceWithWhatFailed)
{
    // As the user of a reader meets the errors of a format: a PPM header word that is no number, or
    // one too large for any size, is a header that cannot be read.
    zyl::Test::TempDir dir;
    dir.write("shot.0001.ppm", "P5 2 1 255\n\x10\x20");
    dir.write("shot.0002.ppm", "P5 2 99999999999 255\n\x10\x20");
    dir.write("bad.ppm", "P5 wide 1 255\n\x10\x20");
    const std::string header = ": The file header cannot be read.";
    // read() itself succeeds on a bad header; the error travels through the future and is thrown
    // by get().
    auto read = system->read(fileInfo(dir.file("bad.ppm")));
    EXPECT_EQ(dir.file("bad.ppm") + header, errorOf([&] { read->getInfo().get(); }));

    // A frame of a sequence: one log line, naming the file once; the frame comes without an image.
    Core::FileSystem::FileInfo sequence(Core::FileSystem::Path(dir.file("shot.0001-0002.ppm")), false);
    sequence.evalSequence();
    read = system->read(sequence);
    read->getInfo().get();
    std::vector<bool> images;
    EXPECT_TRUE(waitFor(
        [&]
        {
            // The lock is taken within the condition, so it is free while waitFor() sleeps between
            // polls and the reader's thread can add frames.
            std::lock_guard<std::mutex> lock(read->getMutex());
            auto& queue = read->getVideoQueue();
            while (queue.hasFrames())
            {
                images.push_back(queue.popFrame().image != nullptr);
            }
            // Asked after draining and under the same lock, so no frame can slip in between and be
            // missed.
            return queue.isFinished();
        }));
    EXPECT_EQ(std::vector<bool>({true, false}), images);
    // endAndReadLog() drops the system and the context but knows nothing of this local reader,
    // which has to go first.
    read.reset();
    EXPECT_THAT(endAndReadLog("zyl::AV::ISequenceRead"),
                ElementsAre("[ERROR] " + dir.file("shot.0002.ppm") + header));
}

TEST_F(IOSystemTest, NoReaderWaitsOnAFIFO)
{
    // A FIFO among a folder's files, under every extension that a plugin reads, and one that a
    // movie's playlist names: each reader refuses it at once, where opening it would wait for a
    // writer that never comes.
    zyl::Test::TempDir dir;
    std::vector<std::unique_ptr<zyl::Test::Fifo>> fifos;
    std::vector<std::string> files;
    for (const auto& extension : system->getFileExtensions())
    {
        fifos.push_back(std::make_unique<zyl::Test::Fifo>(dir.file("pipe" + extension)));
        files.push_back(fifos.back()->getFileName());
    }
    // This pipe is left out of the files to read and is reached only through the playlist. With 37
    // extensions both lists end up with 38 entries.
    fifos.push_back(std::make_unique<zyl::Test::Fifo>(dir.file("inner.mp4")));
    files.push_back(dir.write("playlist.mov", "ffconcat version 1.0\nfile 'inner.mp4'\n"));
    for (const auto& i : fifos)
    {
        // A pipe that was never made would also give a read error, and the test would pass for the
        // wrong reason.
        ASSERT_TRUE(i->isMade());
    }
    for (const auto& i : files)
    {
        auto read = system->read(fileInfo(i));
        auto info = read->getInfo();
        // A bare get() would hang the test on a blocked reader; the time limit turns that into a
        // failure.
        ASSERT_EQ(std::future_status::ready, info.wait_for(std::chrono::seconds(10))) << i;
        const std::string error = errorOf([&] { info.get(); });
        EXPECT_THAT(error, HasSubstr(i)) << i;
    }
    for (const auto& i : fifos)
    {
        EXPECT_FALSE(i->wasWaitedOn()) << i->getFileName();
    }
}

TEST_F(IOSystemTest, OptionsByPluginName)
{
    const auto png = system->getOptions("PNG");
    ASSERT_TRUE(png.is<std::string>());
    EXPECT_EQ("", png.get<std::string>());
    // Option lookup minds case, unlike the extension lookup: "png" is an unknown name and gives
    // null.
    EXPECT_TRUE(system->getOptions("png").is<picojson::null>());
    EXPECT_EQ(R"({"Endian":"dpx_endian_msb","Version":"dpx_version_2_0"})",
              system->getOptions("DPX").serialize());

    std::vector<bool> seen;
    // The observer is called at once with the current value, hence one false before any change.
    auto observer = Core::ValueObserver<bool>::create(system->observeOptionsChanged(),
                                                      [&seen](bool value) { seen.push_back(value); });
    EXPECT_THAT(seen, ElementsAre(false));

    // Unknown names are ignored; a value the plugin cannot parse raises nothing.
    system->setOptions("dpx", picojson::value(picojson::object()));
    // The caller gets the exception, while observers are not notified.
    EXPECT_THROW(system->setOptions("DPX", picojson::value(picojson::array())), std::invalid_argument);
    EXPECT_THAT(seen, ElementsAre(false));

    picojson::object lsb;
    lsb["Endian"] = picojson::value("dpx_endian_lsb");
    system->setOptions("DPX", picojson::value(lsb));
    // Setting equal options again still notifies, which is why true appears twice.
    system->setOptions("DPX", picojson::value(lsb));
    EXPECT_THAT(seen, ElementsAre(false, true, true));
    EXPECT_EQ(R"({"Endian":"dpx_endian_lsb","Version":"dpx_version_2_0"})",
              system->getOptions("DPX").serialize());
}

TEST(IOQueue, HandsOverFirstInFirstOut)
{
    IO::VideoQueue queue;
    EXPECT_EQ(0u, queue.getMax());

    // Popping an empty queue is allowed and gives frame 0 without an image. A real frame can look
    // the same, so callers ask hasFrames() first.
    auto empty = queue.popFrame();
    EXPECT_EQ(0, empty.frame);
    EXPECT_FALSE(empty.image);
    EXPECT_FALSE(queue.hasFrames());

    // The maximum is the producer's duty, not the queue's.
    queue.setMax(1);
    queue.addFrame({7, nullptr});
    queue.addFrame({8, nullptr});
    EXPECT_EQ(2u, queue.getFrameCount());
    // getFrame() only looks: 7 is still there for popFrame(), and then 8 is at the front.
    EXPECT_EQ(7, queue.getFrame().frame);
    EXPECT_EQ(7, queue.popFrame().frame);
    EXPECT_EQ(8, queue.getFrame().frame);

    // Clearing drops the waiting frame 8 but leaves the finished flag set.
    queue.setFinished(true);
    queue.clearFrames();
    EXPECT_FALSE(queue.hasFrames());
    EXPECT_TRUE(queue.isFinished());
}

TEST(IOQueue, WakesUsersThatWaitForFrames)
{
    // A user that waits with the owner's mutex is woken by each frame and by the end; a missed
    // wake-up leaves it waiting until its (generous) timeout.
    std::mutex mutex;
    std::condition_variable cv;
    IO::VideoQueue queue;
    queue.setAddCV(&cv);
    std::vector<int64_t> taken;
    bool timedOut = false;
    std::thread user(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (true)
            {
                const auto timeout = std::chrono::seconds(2);
                const auto begin = std::chrono::steady_clock::now();
                cv.wait_for(lock, timeout, [&] { return queue.hasFrames() || queue.isFinished(); });
                // The result of wait_for() cannot reveal a missed wake-up, since the condition is
                // checked once more at the timeout and may be true by then. The elapsed time does.
                if (std::chrono::steady_clock::now() - begin >= timeout)
                {
                    timedOut = true;
                }
                // Frames are taken before the end is checked, or those that arrive together with
                // the finish would be lost.
                while (queue.hasFrames())
                {
                    taken.push_back(queue.popFrame().frame);
                }
                if (queue.isFinished())
                {
                    break;
                }
            }
        });
    for (int64_t i = 0; i < 3; ++i)
    {
        {
            // Changing the queue under the mutex keeps a wake-up from falling between the user's
            // check of the condition and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            queue.addFrame({i, nullptr});
        }
        // The pause, outside the lock, gives the user time to wait again, so that frames tend to
        // need a wake-up each instead of being drained together.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.setFinished(true);
    }
    // After the join, taken and timedOut can be read without the mutex.
    user.join();
    EXPECT_FALSE(timedOut);
    EXPECT_THAT(taken, ElementsAre(0, 1, 2));
}
