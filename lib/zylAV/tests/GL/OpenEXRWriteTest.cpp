// The OpenEXR writer in the writing pipeline: frames are taken, converted to
// the types it asks for, and no file is made.
#include <zylAV/GLFW/System.h>
#include <zylAV/IO/ISequenceWrite.h>
#include <zylAV/IO/OpenEXR/OpenEXR.h>
#include <zylAV/Image/Image.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <mutex>

using namespace zyl;
using namespace zyl::AV;

namespace
{
    //! Records the source and target types of every conversion.
    class RecordConvert : public IO::IWriteConvert
    {
    public:
        void process(const Image::Data& in, const Image::Info& info, Image::Data&) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(in.getType(), info.type);
        }

        static inline std::mutex mutex;
        static inline std::vector<std::pair<Image::Type, Image::Type>> calls;
    };

    class OpenEXRWriteTest : public Test::IOContextTest
    {
    protected:
        void SetUp() override
        {
            IOContextTest::SetUp();
            glfwSystem = GLFW::System::create(context);
            RecordConvert::calls.clear();
            IO::setWriteConvertFactory([](const std::shared_ptr<Core::ResourceSystem>&)
                                       { return std::make_shared<RecordConvert>(); });
        }

        void TearDown() override { IO::setWriteConvertFactory(nullptr); }

        std::shared_ptr<GLFW::System> glfwSystem;
        zyl::Test::TempDir dir;
    };
} // namespace

TEST_F(OpenEXRWriteTest, TenFramesEndNormallyWithoutAFile)
{
    IO::Info info;
    IO::VideoInfo video;
    video.info = Image::Info(8, 4, Image::Type::RGB_U8);
    info.video.push_back(video);
    auto plugin = IO::OpenEXR::Plugin::create(context);
    Core::FileSystem::FileInfo output(Core::FileSystem::Path(dir.file("out_0001.exr")), false);
    output.evalSequence();
    ASSERT_TRUE(plugin->canWrite(output, info));
    auto write = plugin->write(output, info, IO::WriteOptions());
    ASSERT_TRUE(write);
    {
        std::lock_guard<std::mutex> lock(write->getMutex());
        for (int frame = 0; frame < 10; ++frame)
        {
            // Half float frames pass unchanged, 8-bit ones are converted to half floats first.
            const Image::Type type = frame % 2 ? Image::Type::RGB_F16 : Image::Type::RGB_U8;
            write->getVideoQueue().addFrame({frame, Image::Image::create(Image::Info(8, 4, type))});
        }
        write->getVideoQueue().setFinished(true);
    }
    ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ("", write->getError());
    write.reset();

    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    std::lock_guard<std::mutex> lock(RecordConvert::mutex);
    const std::pair<Image::Type, Image::Type> toHalf(Image::Type::RGB_U8, Image::Type::RGB_F16);
    const std::vector<std::pair<Image::Type, Image::Type>> expected(5, toHalf);
    EXPECT_EQ(expected, RecordConvert::calls);
}
