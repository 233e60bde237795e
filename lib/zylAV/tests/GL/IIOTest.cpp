/*
 * Destroys file sequence writers while their write tasks may still be running, then compares the
 * sizes of the files left behind. For each format a writer gets four frames under its lock, is
 * released once it has taken at least one, and must leave only files of equal size.
 */
#include <zylAV/IO/Cineon/Cineon.h>
#include <zylAV/IO/DPX/DPX.h>
#include <zylAV/IO/PPM/PPM.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace zyl;
using namespace zyl::AV;

namespace
{
using IOSequenceWriteLifetime = Test::WriteConvertTest<Test::CPUConvert>;
} // namespace

// The writer's thread and its write tasks call into the writer until they stop; none of them may
// still run once any part of the writer, its most-derived part first, is being destroyed. Every
// frame that the writer took is then a whole file.
TEST_F(IOSequenceWriteLifetime, DestroyedWhileWriting)
{
    const std::pair<std::shared_ptr<IO::IPlugin>, std::string> formats[] = {
        {IO::Cineon::Plugin::create(context), ".cin"},
        {IO::DPX::Plugin::create(context), ".dpx"},
        {IO::PPM::Plugin::create(context), ".ppm"}};
    IO::Info info;
    info.video.emplace_back();
    info.video[0].info = Image::Info(16, 8, Image::Type::RGBA_U8);
    auto image = Image::Image::create(info.video[0].info);
    std::memset(image->getData(), 0x80, image->getDataByteCount());
    IO::WriteOptions options;
    options.videoQueueSize = 4;
    for (const auto& format : formats)
    {
        SCOPED_TRACE(format.second);
        // Zero until the first file of a format sets it. All frames share one image, so a file cut
        // short shows up as a different size.
        std::uintmax_t wholeSize = 0;
        // Repeated because each round catches the tasks at a different point.
        for (int i = 0; i < 30; ++i)
        {
            const std::string folder = dir.file(std::to_string(i) + format.second);
            std::filesystem::create_directory(folder);
            Core::FileSystem::FileInfo output(Core::FileSystem::Path(folder + "/out.0001" + format.second),
                                              false);
            // Reads the number in the name as a sequence, so that frames go to separate files.
            output.evalSequence();
            auto write = format.first->write(output, info, options);
            {
                // Held across all four additions, so the writer cannot take a frame before the
                // queue is full.
                std::lock_guard<std::mutex> lock(write->getMutex());
                for (int frame = 0; frame < 4; ++frame)
                {
                    write->getVideoQueue().addFrame({frame, image});
                }
            }
            // Without this wait the writer could be destroyed before it took a frame, leaving the
            // folder empty. A count of 3 or less proves that writing has begun.
            ASSERT_TRUE(waitFor(
                [&]
                {
                    std::lock_guard<std::mutex> lock(write->getMutex());
                    return write->getVideoQueue().getFrameCount() < 4;
                }));
            write.reset();

            const auto files = zyl::Test::listFolder(folder);
            ASSERT_FALSE(files.empty());
            for (const auto& file : files)
            {
                const auto size = std::filesystem::file_size(folder + "/" + file);
                wholeSize = wholeSize ? wholeSize : size;
                EXPECT_EQ(wholeSize, size) << file;
            }
        }
    }
}
