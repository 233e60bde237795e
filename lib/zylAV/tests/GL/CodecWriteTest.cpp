/*
 * Sends frames through the PNG, JPEG and TIFF writers and reads the files back, so that
 * conversion, file numbering, tags and pixels are checked together. The frames go into the
 * writer's queue, which is then marked finished. The test waits for the writer to stop, looks at
 * its error and lets it go, and only then opens the numbered files. Each is compared with the
 * frame that had the same place in the queue.
 */
#include <zylAV/GLFW/System.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/ISequenceWrite.h>
#include <zylAV/IO/JPEG/JPEG.h>
#include <zylAV/IO/JPEG/JPEGRead.h>
#include <zylAV/IO/PNG/PNG.h>
#include <zylAV/IO/PNG/PNGRead.h>
#include <zylAV/IO/TIFF/TIFF.h>
#include <zylAV/IO/TIFF/TIFFRead.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>

#include <gmock/gmock.h>

#include <cstdlib>

using namespace zyl;
using namespace zyl::AV;

namespace
{
// Smooth, so that JPEG keeps it within a few steps.
std::shared_ptr<Image::Image> makeFrame(int seed)
{
    // The largest value is 31*3 + 15*4 + 3*20 + 8*3 = 237, in the last of the nine frames, so
    // nothing wraps past 255 and makes a hard edge. Successive frames differ by 3, which exposes
    // swapped files where the tolerance is 0.
    auto out = Image::Image::create(Image::Info(32, 16, Image::Type::RGBA_U8));
    for (uint16_t y = 0; y < 16; ++y)
        for (uint16_t x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c)
                out->getData(y)[x * 4 + c] = uint8_t(x * 3 + y * 4 + c * 20 + seed * 3);
    return out;
}

// The largest difference between a frame's channels and those its decoded image holds at the same place.
int getMaxDifference(const Image::Image& frame, const Image::Image& image)
{
    // Counted from the decoded image: for an RGB file the frame is still stepped by four bytes,
    // and its alpha is not compared.
    const uint8_t channels = Image::getChannelCount(image.getType());
    int out = 0;
    for (uint16_t y = 0; y < 16; ++y)
    {
        const uint8_t* in = frame.getData(y);
        const uint8_t* row = image.getData(y);
        for (uint16_t x = 0; x < 32; ++x)
            for (uint8_t c = 0; c < channels; ++c)
                out = std::max(out, std::abs(int(in[x * 4 + c]) - int(row[x * channels + c])));
    }
    return out;
}

using CodecWriteTest = Test::WriteConvertTest<Test::CPUConvert>;
} // namespace

TEST_F(CodecWriteTest, FramesGoThroughConversionIntoFiles)
{
    IO::Info info;
    IO::VideoInfo video;
    video.info = Image::Info(32, 16, Image::Type::RGBA_U8);
    info.video.push_back(video);
    info.tags.setTag("Description", "abc");
    info.tags.setTag("Creator", "me");

    struct Case
    {
        std::shared_ptr<IO::IPlugin> plugin;
        std::string extension;
        Image::Type type;
        int tolerance;
    };
    const Case cases[] = {{IO::PNG::Plugin::create(context), ".png", Image::Type::RGBA_U8, 0},
                          {IO::JPEG::Plugin::create(context), ".jpg", Image::Type::RGB_U8, 6},
                          {IO::TIFF::Plugin::create(context), ".tif", Image::Type::RGBA_U8, 0}};
    // No more than nine, as the names below are built from out_000 and a single digit.
    const int frameCount = 9;
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.extension);
        Core::FileSystem::FileInfo output(Core::FileSystem::Path(dir.file("out_0001" + i.extension)), false);
        output.evalSequence();
        auto write = i.plugin->write(output, info, IO::WriteOptions());
        ASSERT_TRUE(write);
        std::vector<std::shared_ptr<Image::Image>> frames;
        {
            // The running writer uses the same queue, so the frames and the finished flag are set
            // under its mutex.
            std::lock_guard<std::mutex> lock(write->getMutex());
            for (int frame = 0; frame < frameCount; ++frame)
            {
                frames.push_back(makeFrame(frame));
                write->getVideoQueue().addFrame({frame, frames.back()});
            }
            write->getVideoQueue().setFinished(true);
        }
        ASSERT_TRUE(waitFor([&] { return !write->isRunning(); }, std::chrono::milliseconds(20000)));
        EXPECT_EQ("", write->getError());
        write.reset();

        for (int frame = 0; frame < frameCount; ++frame)
        {
            // The sequence starts at 1 while the frames count from 0, so frame 0 is in out_0001.
            const std::string fileName = dir.file("out_000" + std::to_string(frame + 1) + i.extension);
            std::vector<std::string> warnings;
            Tags tags;
            std::shared_ptr<Image::Image> image;
            if (".png" == i.extension)
                image = IO::PNG::readImage(fileName, nullptr, warnings);
            else if (".jpg" == i.extension)
            {
                IO::JPEG::readInfo(fileName, tags, nullptr);
                EXPECT_EQ("abc", tags.getTag("Description"));
                image = IO::JPEG::readImage(fileName, nullptr, warnings);
            }
            else
            {
                IO::TIFF::readInfo(fileName, tags, nullptr);
                EXPECT_EQ("me", tags.getTag("Creator"));
                image = IO::TIFF::readImage(fileName, nullptr);
            }
            ASSERT_TRUE(image);
            EXPECT_EQ(Image::Info(32, 16, i.type), image->getInfo());
            EXPECT_LE(getMaxDifference(*frames[size_t(frame)], *image), i.tolerance) << frame;
        }
    }
}
