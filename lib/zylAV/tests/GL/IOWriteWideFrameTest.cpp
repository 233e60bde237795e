// Frames wider or taller than the GPU draws (16,384 pixels here, while the image model
// holds 65,535) through the I/O system, its writer thread and the default conversion:
// every writer stores them, whichever type and layout it asks for.
#include <zylAV/GLFW/System.h>
#include <zylAV/IO/Cineon/Cineon.h>
#include <zylAV/IO/DPX/DPX.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/OpenEXR/OpenEXR.h>
#include <zylAV/IO/PNG/PNG.h>
#include <zylAV/IO/PPM/PPM.h>
#include <zylAV/IO/System.h>
#include <zylAV/IO/TIFF/TIFF.h>
#include <zylAV/Image/Data.h>
#include <zylAV/Image/Image.h>
#include <zylAV/Image/PixelConvert.h>
#include <zylAV/OpenGL/GL.h>
#include <zylAV/tests/FormatTools.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace zyl;
using namespace zyl::AV;

namespace
{
//! Every pixel different along the long side, opaque.
std::shared_ptr<Image::Image> makeFrame(const Image::Size& size)
{
    auto out = Image::Image::create(Image::Info(size, Image::Type::RGBA_U8));
    for (uint16_t y = 0; y < size.h; ++y)
    {
        uint8_t* row = out->getData(y);
        for (uint16_t x = 0; x < size.w; ++x)
        {
            const int i = x + y;
            row[x * 4] = uint8_t(i);
            row[x * 4 + 1] = uint8_t(255 - i % 256);
            row[x * 4 + 2] = uint8_t(i * 7);
            row[x * 4 + 3] = 255;
        }
    }
    return out;
}

class IOWriteWideFrameTest : public Test::SystemWriteTest
{
protected:
    std::string write(const std::string& fileName, const std::shared_ptr<Image::Image>& image)
    {
        return SystemWriteTest::write(fileName, image, image->getInfo());
    }
};

template <typename Plugin>
std::shared_ptr<Image::Image> readBack(const std::shared_ptr<Core::Context>& context,
                                       const std::string& fileName)
{
    const auto read = FormatTest::readThroughPlugin<Plugin>(context, fileName);
    EXPECT_EQ("", read.error);
    return read.image;
}
} // namespace

TEST_F(IOWriteWideFrameTest, FramesBeyondTheGPUsSizeAreWritten)
{
    GLint textureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
    if (textureSize >= 65535)
        GTEST_SKIP() << "The GPU takes every size the image model holds";
    const uint16_t side = uint16_t(std::min(textureSize + 1, 65535));
    struct Case
    {
        const char* extension;
        std::function<std::shared_ptr<Image::Image>(const std::shared_ptr<Core::Context>&,
                                                    const std::string&)>
            read;
        //! Of the type that the writer stores; the CPU widens 8 bits to 10 by a shift, so that
        //! 255 is 1020 of 1023.
        float tolerance;
    };
    const Case cases[] = {{"exr", readBack<IO::OpenEXR::Plugin>, 1.F / 1024.F},
                          {"dpx", readBack<IO::DPX::Plugin>, 3.F / 1023.F},
                          {"cin", readBack<IO::Cineon::Plugin>, 3.F / 1023.F},
                          {"ppm", readBack<IO::PPM::Plugin>, 0.F},
                          {"tif", readBack<IO::TIFF::Plugin>, 0.F},
                          {"png", readBack<IO::PNG::Plugin>, 0.F}};
    for (const auto& size : {Image::Size(side, 1), Image::Size(1, side)})
    {
        const auto frame = makeFrame(size);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(size.w) + "x" +
                         std::to_string(size.h));
            const std::string fileName = dir.file(std::string("wide.0001.") + c.extension);
            ASSERT_EQ("", write(fileName, frame));
            const auto image = c.read(context, fileName);
            ASSERT_TRUE(image);
            ASSERT_EQ(size, image->getSize());

            // Both as floats in memory order, top row first, to compare what each type holds.
            const Image::Info floats(size, Image::Type::RGB_F32);
            auto theirs = Image::Data::create(floats);
            Image::convert(*image, floats, *theirs);
            auto ours = Image::Data::create(floats);
            Image::convert(*frame, floats, *ours);
            const auto* a = reinterpret_cast<const float*>(ours->getData());
            const auto* b = reinterpret_cast<const float*>(theirs->getData());
            size_t differences = 0;
            for (size_t i = 0; i < size_t(side) * 3; ++i)
                differences += std::fabs(a[i] - b[i]) > c.tolerance + 1e-6F ? 1 : 0;
            EXPECT_EQ(0U, differences);
        }
    }
}

namespace
{
//! Fails as the GPU does for a frame it cannot take.
class FailingConvert : public IO::IWriteConvert
{
public:
    void process(const Image::Data&, const Image::Info&, Image::Data&) override
    {
        ++calls;
        throw std::runtime_error("error_opengl_frame_buffer_init");
    }

    static inline int calls = 0;
};

class IOWriteConvertFailureTest : public IOWriteWideFrameTest
{
protected:
    void SetUp() override
    {
        IOWriteWideFrameTest::SetUp();
        IO::setWriteConvertFactory([](const std::shared_ptr<Core::ResourceSystem>&)
                                   { return std::make_shared<FailingConvert>(); });
        FailingConvert::calls = 0;
    }

    void TearDown() override { IO::setWriteConvertFactory(nullptr); }
};
} // namespace

// 8-bit data has no byte order: a writer whose layout says MSB (binary PPM) takes 8-bit frames
// as they are, and a conversion that fails names the file.
TEST_F(IOWriteConvertFailureTest, EightBitFramesNeedNoByteOrderAndFailuresNameTheFile)
{
    auto frame = Image::Image::create(Image::Info(16385, 1, Image::Type::RGB_U8));
    std::memset(frame->getData(), 7, frame->getDataByteCount());
    const std::string fileName = dir.file("eight.0001.ppm");
    EXPECT_EQ("", write(fileName, frame));
    EXPECT_EQ(0, FailingConvert::calls);
    EXPECT_EQ(frame->getDataByteCount(),
              Core::FileSystem::FileInfo(Core::FileSystem::Path(fileName)).getSize() -
                  std::string("P6\n16385 1\n255\n").size());

    const std::string wide = dir.file("sixteen.0001.ppm");
    auto frame16 = Image::Image::create(Image::Info(4, 1, Image::Type::RGB_U16));
    EXPECT_EQ(wide + ": The OpenGL frame buffer cannot be initialized.", write(wide, frame16));
    EXPECT_EQ(1, FailingConvert::calls);
}
