// What the media and scene I/O tests share: a context whose log file lands in a scratch
// folder, a wait for conditions that worker threads bring about, the I/O system made in it,
// and the writing pipeline with its conversion on the CPU.
#pragma once

#include <zylAV/GLFW/System.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/IPlugin.h>
#include <zylAV/IO/ISequenceWrite.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>
#include <zylAV/Image/PixelConvert.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>
#include <zylCore/FileSystem.h>
#include <zylCore/TextSystem.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zyl::Test
{
//! While it lives, no new thread of the process can start: each would need a stack larger
//! than can be mapped. Threads that run already go on.
class NoNewThreads
{
public:
    NoNewThreads()
    {
        pthread_getattr_default_np(&_old);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, size_t(1) << 46);
        pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    }

    ~NoNewThreads()
    {
        pthread_setattr_default_np(&_old);
        pthread_attr_destroy(&_old);
    }

    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t _old;
};

class IOContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.set("ZYL_DOCUMENTS_PATH", logDir.path());
        env.unset("ZYL_LOG_CONSOLE");
        env.unset("ZYL_OPENGL_DEBUG");
        context = Core::Context::create("iotest");
        textSystem = context->getSystemT<Core::TextSystem>();
        textSystem->waitForReads();
    }

    //! The texts logged under a prefix, each with its level label; ends the context first, so
    //! that the log file is complete once no test member holds a system of it.
    std::vector<std::string> endAndReadLog(const std::string& prefix)
    {
        textSystem.reset();
        context.reset();
        return TestUtil::logLines(logDir.file("iotest.log"), prefix);
    }

    //! Whether the condition came true within the time.
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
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

    std::string text(const std::string& id) { return textSystem->getText(id); }

    //! The information and the first image that the plugin's reader delivers.
    std::pair<AV::IO::Info, std::shared_ptr<AV::Image::Image>>
    readFirst(const AV::IO::IPlugin& plugin, const std::string& fileName,
              const AV::IO::ReadOptions& options = AV::IO::ReadOptions())
    {
        auto reader = plugin.read(Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName)), options);
        EXPECT_TRUE(reader);
        const AV::IO::Info info = reader->getInfo().get();
        std::shared_ptr<AV::Image::Image> image;
        EXPECT_TRUE(waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(reader->getMutex());
                if (reader->getVideoQueue().hasFrames())
                    image = reader->getVideoQueue().getFrame().image;
                return image != nullptr;
            }));
        return {info, image};
    }

    TempDir logDir;
    TestUtil::Env env;
    std::shared_ptr<Core::Context> context;
    std::shared_ptr<Core::TextSystem> textSystem;
};

//! A test of the I/O system of a library (media or scene), made at set-up in the context.
template <typename System> class IOSystemContextTest : public IOContextTest
{
protected:
    void SetUp() override
    {
        IOContextTest::SetUp();
        system = System::create(context);
    }

    //! The system holds the log system for its whole life, so it goes first: the log file is
    //! only complete once its last holder is gone.
    std::vector<std::string> endAndReadLog(const std::string& prefix)
    {
        system.reset();
        return IOContextTest::endAndReadLog(prefix);
    }

    static Core::FileSystem::FileInfo fileInfo(const std::string& name)
    {
        return Core::FileSystem::FileInfo(Core::FileSystem::Path(name), false);
    }

    //! The text of the file error that the call throws, or "no error".
    std::string errorOf(const std::function<void()>& f)
    {
        try
        {
            f();
        }
        catch (const Core::FileSystem::Error& e)
        {
            return e.what();
        }
        return "no error";
    }

    std::shared_ptr<System> system;
};

//! A test of writing through the I/O system, with the GLFW system that the writers need and
//! the default conversion.
class SystemWriteTest : public IOContextTest
{
protected:
    void SetUp() override
    {
        IOContextTest::SetUp();
        AV::GLFW::System::create(context);
        io = AV::IO::System::create(context);
    }

    //! Writes the image as the one frame of a sequence and gives the writer's error once it stops.
    std::string write(const std::string& fileName, const std::shared_ptr<AV::Image::Image>& image,
                      const AV::Image::Info& imageInfo)
    {
        Core::FileSystem::FileInfo output(Core::FileSystem::Path(fileName), false);
        output.evalSequence();
        AV::IO::Info info;
        AV::IO::VideoInfo video;
        video.info = imageInfo;
        info.video.push_back(video);
        auto writer = io->write(output, info);
        {
            std::lock_guard<std::mutex> lock(writer->getMutex());
            writer->getVideoQueue().addFrame({0, image});
            writer->getVideoQueue().setFinished(true);
        }
        EXPECT_TRUE(waitFor([&] { return !writer->isRunning(); }, std::chrono::milliseconds(60000)));
        return writer->getError();
    }

    std::shared_ptr<AV::IO::System> io;
    TempDir dir;
};

//! The pixel conversion on the CPU, with the row order that the mirror flag asks for.
class CPUConvert : public AV::IO::IWriteConvert
{
public:
    void process(const AV::Image::Data& in, const AV::Image::Info& info, AV::Image::Data& out) override
    {
        const bool flip = in.getLayout().mirror.y != info.layout.mirror.y;
        for (uint16_t y = 0; y < info.size.h; ++y)
            AV::Image::convert(in.getData(uint16_t(flip ? info.size.h - 1 - y : y)), in.getType(),
                               out.getData(y), info.type, info.size.w);
    }
};

//! A test of the writing pipeline: the GLFW system that the writers need, and the pixel
//! conversion of the given kind on the CPU in place of the GPU's, for every writer.
template <typename Convert> class WriteConvertTest : public IOContextTest
{
protected:
    void SetUp() override
    {
        IOContextTest::SetUp();
        glfwSystem = AV::GLFW::System::create(context);
        AV::IO::setWriteConvertFactory([](const std::shared_ptr<Core::ResourceSystem>&)
                                       { return std::make_shared<Convert>(); });
    }

    void TearDown() override { AV::IO::setWriteConvertFactory(nullptr); }

    std::shared_ptr<AV::GLFW::System> glfwSystem;
    TempDir dir;
};
} // namespace zyl::Test
