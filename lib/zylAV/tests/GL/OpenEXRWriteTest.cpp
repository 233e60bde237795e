// The OpenEXR writer in the writing pipeline: frames are taken, converted to
// the types it asks for and stored one file per frame, with the writer's tags,
// speed and compression; a failure stops the writer and leaves no file.
#include <zylAV/GLFW/System.h>
#include <zylAV/IO/ISequenceWrite.h>
#include <zylAV/IO/OpenEXR/OpenEXR.h>
#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>
#include <zylAV/IO/OpenEXR/OpenEXRRead.h>
#include <zylAV/Image/Image.h>
#include <zylAV/Image/PixelConvert.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

using namespace zyl;
using namespace zyl::AV;

namespace
{
//! Converts on the CPU and records the source and target types of every conversion.
class RecordConvert : public IO::IWriteConvert
{
public:
    // Works row by row through getData(y), so source and target may pad their rows differently.
    // The target must already have the size and type of info. Only the entry in the shared list is
    // made under the lock; the conversion itself runs outside it.
    void process(const Image::Data& in, const Image::Info& info, Image::Data& out) override
    {
        for (uint16_t y = 0; y < info.size.h; ++y)
            Image::convert(in.getData(y), in.getType(), out.getData(y), info.type, info.size.w);
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(in.getType(), info.type);
    }

    // Static, so that the tests can read the calls without holding the converter. The list is
    // therefore shared by all instances and outlives each test.
    static inline std::mutex mutex;
    static inline std::vector<std::pair<Image::Type, Image::Type>> calls;
};

// The seed shifts the byte pattern, so frames with different seeds from 0 to 9 have different
// pixels and a mix-up between files would be noticed.
std::shared_ptr<Image::Image> makeFrame(Image::Type type, int seed)
{
    auto out = Image::Image::create(Image::Info(8, 4, type));
    for (size_t i = 0; i < out->getDataByteCount(); ++i)
        out->getData()[i] = uint8_t(i * 5 + seed * 17);
    // Arbitrary bytes could form infinities or NaNs as half floats, so these frames get proper
    // numbers instead. Value 95 of seed 1 is 95/64 + 1 = 2.484375; steps of 1/64 are exact in a
    // half float at this range.
    if (Image::Type::RGB_F16 == type)
    {
        half* p = reinterpret_cast<half*>(out->getData());
        for (size_t i = 0; i < out->getDataByteCount() / 2; ++i)
            p[i] = float(i) / 64.F + float(seed);
    }
    return out;
}

class OpenEXRWriteTest : public Test::WriteConvertTest<RecordConvert>
{
protected:
    void SetUp() override
    {
        WriteConvertTest::SetUp();
        // Drops what an earlier test in the same process recorded, as the count of conversions is
        // compared exactly.
        RecordConvert::calls.clear();
    }

    //! Hands the frames to a writer of the output name and waits until it stops; its error.
    std::string writeFrames(const IO::IPlugin& plugin, const std::string& fileName, const IO::Info& info,
                            const std::vector<std::shared_ptr<Image::Image>>& frames)
    {
        Core::FileSystem::FileInfo output(Core::FileSystem::Path(fileName), false);
        output.evalSequence();
        EXPECT_TRUE(plugin.canWrite(output, info));
        auto write = plugin.write(output, info, IO::WriteOptions());
        EXPECT_TRUE(write);
        // An ASSERT cannot be used in a function that returns a value, so the null case is left by
        // hand before the writer is used.
        if (!write)
            return "no writer";
        {
            // The queue is shared with the running writer and guarded by its mutex. Adding all
            // frames and the finished mark under one lock keeps a writer that takes the same mutex
            // from seeing only part of them.
            std::lock_guard<std::mutex> lock(write->getMutex());
            for (size_t frame = 0; frame < frames.size(); ++frame)
                write->getVideoQueue().addFrame({int64_t(frame), frames[frame]});
            write->getVideoQueue().setFinished(true);
        }
        // The error is read after the writer has stopped, so it is the final one. The limit of 20
        // seconds keeps a writer that hangs from blocking the tests.
        EXPECT_TRUE(waitFor([&] { return !write->isRunning(); }, std::chrono::milliseconds(20000)));
        return write->getError();
    }
};
} // namespace

TEST_F(OpenEXRWriteTest, FramesBecomeFilesWithTheTagsSpeedAndCompression)
{
    IO::Info info;
    IO::VideoInfo video;
    video.info = Image::Info(8, 4, Image::Type::RGB_U8);
    video.speed = Core::Time::Speed(30, 1);
    info.video.push_back(video);
    info.tags.setTag("Description", "abc");
    auto plugin = IO::OpenEXR::Plugin::create(context);
    plugin->setOptions(
        picojson::value(picojson::object{{"Compression", picojson::value("exr_compression_piz")}}));

    // Half float frames pass unchanged, 8-bit ones are converted to half floats first.
    std::vector<std::shared_ptr<Image::Image>> frames;
    // Even frames are 8-bit and odd ones half float, five of each, so both paths alternate within
    // one sequence.
    for (int frame = 0; frame < 10; ++frame)
        frames.push_back(makeFrame(frame % 2 ? Image::Type::RGB_F16 : Image::Type::RGB_U8, frame));
    EXPECT_EQ("", writeFrames(*plugin, dir.file("out_0001.exr"), info, frames));

    std::vector<std::string> expected;
    // The files are numbered from 1, after the output name, although the frames are queued from 0.
    // The numbers keep four digits: 9 becomes 0009 and 10 becomes 0010.
    for (int frame = 1; frame <= 10; ++frame)
        expected.push_back("out_" + std::string(frame < 10 ? "000" : "00") + std::to_string(frame) + ".exr");
    EXPECT_EQ(expected, zyl::Test::listFolder(dir.path()));
    for (size_t frame = 0; frame < frames.size(); ++frame)
    {
        SCOPED_TRACE(frame);
        const std::string fileName = dir.file(expected[frame]);
        Core::Time::Speed speed;
        const IO::Info read =
            IO::OpenEXR::readInfo(fileName, IO::OpenEXR::Options(), speed, Core::Frame::Sequence(), nullptr);
        EXPECT_EQ("abc", read.tags.getTag("Description"));
        EXPECT_EQ(Core::Time::Speed(30, 1), speed);
        // Read from the header with the OpenEXR library itself, so the check does not depend on
        // the project's own reader.
        EXPECT_EQ(Imf::PIZ_COMPRESSION, Imf::InputFile(fileName.c_str()).header().compression());
        const auto image = IO::OpenEXR::readImage(fileName, IO::OpenEXR::Options(), 0, nullptr);
        ASSERT_EQ(Image::Info(8, 4, Image::Type::RGB_F16), image->getInfo());
        // The image has 8 x 4 pixels of 3 channels, 96 values, while convert() counts pixels,
        // hence the division by 3. PIZ compression is lossless, so the file must give back the
        // same bytes.
        std::vector<half> want(8 * 4 * 3);
        Image::convert(frames[frame]->getData(), frames[frame]->getType(), want.data(), Image::Type::RGB_F16,
                       want.size() / 3);
        EXPECT_EQ(0, std::memcmp(want.data(), image->getData(), image->getDataByteCount()));
    }

    std::lock_guard<std::mutex> lock(RecordConvert::mutex);
    const std::pair<Image::Type, Image::Type> toHalf(Image::Type::RGB_U8, Image::Type::RGB_F16);
    // Five entries for the five 8-bit frames. An entry for a half float frame would mean that it
    // was converted without need.
    const std::vector<std::pair<Image::Type, Image::Type>> conversions(5, toHalf);
    EXPECT_EQ(conversions, RecordConvert::calls);
}

TEST_F(OpenEXRWriteTest, FailureStopsTheWriterAndLeavesNoFile)
{
    IO::Info info;
    IO::VideoInfo video;
    video.info = Image::Info(8, 4, Image::Type::RGB_F16);
    info.video.push_back(video);
    auto plugin = IO::OpenEXR::Plugin::create(context);
    const std::vector<std::shared_ptr<Image::Image>> frames = {makeFrame(Image::Type::RGB_F16, 0),
                                                               makeFrame(Image::Type::RGB_F16, 1)};

    // The folder does not exist, so the failure comes from opening the file. The message must name
    // the file as well as the reason.
    const std::string missing = dir.file("missing/out_0001.exr");
    EXPECT_THAT(writeFrames(*plugin, missing, info, frames),
                ::testing::HasSubstr(missing + ": " + text("error_file_open")));

    // Set only after the first run, so that each run has one cause of failure. Here the folder
    // exists, but the text cannot be parsed as the value this tag needs.
    info.tags.setTag("ISO Speed", "fast");
    const std::string refused = dir.file("out_0001.exr");
    EXPECT_THAT(writeFrames(*plugin, refused, info, frames),
                ::testing::HasSubstr(refused + ": " + text("error_cannot_parse_the_value")));
    // The refused run had a valid path, so this shows that no empty or half-written file stays
    // behind.
    EXPECT_TRUE(zyl::Test::listFolder(dir.path()).empty());
}
