// Our files read by other programs, and theirs by ours: ImageMagick's convert and
// OpenImageIO's oiiotool, each skipped when it is not installed.
#include "FormatTools.h"

#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/Cineon/CineonWrite.h>
#include <zylAV/IO/DPX/DPXHeader.h>
#include <zylAV/IO/DPX/DPXWrite.h>
#include <zylAV/IO/IO.h>
#include <zylAV/IO/PPM/PPMRead.h>
#include <zylAV/IO/PPM/PPMWrite.h>
#include <zylAV/IO/RawImage.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
    std::shared_ptr<Image::Image> pattern(Image::Type type, uint16_t w, uint16_t h,
                                          Core::Memory::Endian endian, int alignment = 1)
    {
        auto out =
            Image::Image::create(Image::Info(w, h, type, Image::Layout(Image::Mirror(), alignment, endian)));
        for (size_t i = 0; i < out->getDataByteCount(); ++i)
            out->getData()[i] = static_cast<uint8_t>((i * 73 + 19) ^ (i >> 3));
        return out;
    }

    std::shared_ptr<Core::FileSystem::FileIO> create(const std::string& fileName)
    {
        auto io = Core::FileSystem::FileIO::create();
        io->open(fileName, Core::FileSystem::FileIO::Mode::Write);
        return io;
    }

    struct Written
    {
        std::string fileName;
        std::vector<uint32_t> values; //!< What we wrote.
        uint32_t max = 0;             //!< The full scale of the values.
        size_t channels = 3;
    };

    std::vector<Written> writeOurFiles()
    {
        std::vector<Written> out;
        {
            auto image = pattern(Image::Type::RGB_U8, 5, 3, Core::Memory::Endian::MSB);
            const std::string name = tempPath("tool8.ppm");
            IO::PPM::writeImage(create(name), *image, IO::PPM::Data::Binary);
            out.push_back({name, valuesOf(*image), 255, 3});
        }
        {
            auto image = pattern(Image::Type::RGB_U16, 5, 3, Core::Memory::Endian::MSB);
            const std::string name = tempPath("tool16.ppm");
            IO::PPM::writeImage(create(name), *image, IO::PPM::Data::Binary);
            out.push_back({name, valuesOf(*image), 65535, 3});
        }
        {
            auto image = pattern(Image::Type::L_U16, 5, 3, Core::Memory::Endian::LSB);
            const std::string name = tempPath("toolascii.ppm");
            IO::PPM::writeImage(create(name), *image, IO::PPM::Data::ASCII);
            out.push_back({name, valuesOf(*image), 65535, 1});
        }
        for (const auto endian : {IO::DPX::Endian::MSB, IO::DPX::Endian::LSB})
        {
            const auto order =
                IO::DPX::Endian::MSB == endian ? Core::Memory::Endian::MSB : Core::Memory::Endian::LSB;
            auto image = pattern(Image::Type::RGB_U10, 5, 3, order, 4);
            const std::string name = tempPath(IO::DPX::Endian::MSB == endian ? "toolmsb.dpx" : "toollsb.dpx");
            IO::DPX::Options options;
            options.endian = endian;
            IO::DPX::writeImage(create(name), *image, options, IO::Cineon::ColorProfile::Raw);
            out.push_back({name, valuesOf(*image), 1023, 3});
        }
        {
            auto image = pattern(Image::Type::RGB_U10, 5, 3, Core::Memory::Endian::MSB, 4);
            const std::string name = tempPath("tool.cin");
            IO::Cineon::writeImage(create(name), *image, IO::Cineon::ColorProfile::Raw);
            out.push_back({name, valuesOf(*image), 1023, 3});
        }
        return out;
    }

    //! Grey values repeated for the three channels that the tools report.
    std::vector<uint32_t> asRGB(const Written& w)
    {
        if (3 == w.channels)
            return w.values;
        std::vector<uint32_t> out;
        for (const auto v : w.values)
            out.insert(out.end(), {v, v, v});
        return out;
    }

    std::shared_ptr<Image::Image> readOurs(const std::string& fileName)
    {
        const auto bytes = readFile(fileName);
        IO::MemorySource source(bytes.data(), bytes.size(), fileName);
        IO::Info info;
        info.video.emplace_back();
        IO::Cineon::ColorProfile profile = IO::Cineon::ColorProfile::Raw;
        const std::string extension = fileName.substr(fileName.rfind('.'));
        if (".dpx" == extension)
        {
            IO::DPX::read(source, info, profile, nullptr);
            return IO::readRawImage(source, info);
        }
        if (".cin" == extension)
        {
            IO::Cineon::read(source, info, profile, nullptr);
            return IO::readRawImage(source, info);
        }
        IO::PPM::Data data = IO::PPM::Data::Binary;
        uint16_t maxValue = 0;
        info = IO::PPM::readHeader(source, data, maxValue, nullptr);
        return IO::PPM::readImage(source, info, data, maxValue, nullptr);
    }
} // namespace

TEST(FormatTools, ImageMagickReadsOurFiles)
{
    if (!hasTool("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    for (const auto& w : writeOurFiles())
    {
        SCOPED_TRACE(w.fileName);
        const auto values = readImageMagick(w.fileName);
        EXPECT_EQ(asRGB(w), scaleDown(values, w.max));
    }
}

TEST(FormatTools, OpenImageIOReadsOurFiles)
{
    if (!hasTool("oiiotool"))
        GTEST_SKIP() << "OpenImageIO's oiiotool is not installed (Debian package openimageio-tools)";
    for (const auto& w : writeOurFiles())
    {
        SCOPED_TRACE(w.fileName);
        const auto values = readOIIO(w.fileName);
        std::vector<uint32_t> expected = w.values;
        if (values.size() == 3 * expected.size())
            expected = asRGB(w);
        // oiiotool reports 8-bit files in 8 bits and everything else in 16; it
        // passes 16-bit samples through floats, which may cost one step.
        const auto got = 255 == w.max ? values : scaleDown(values, w.max);
        ASSERT_EQ(expected.size(), got.size());
        const uint32_t tolerance = 65535 == w.max ? 1 : 0;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_LE(std::max(expected[i], got[i]) - std::min(expected[i], got[i]), tolerance)
                << "value " << i;
        }
    }
}

TEST(FormatTools, WeReadImageMagickFiles)
{
    if (!hasTool("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed (Debian package imagemagick)";
    struct Case
    {
        const char* name;
        const char* options;
        Image::Type type;
        uint32_t max;
        uint16_t width;
    };
    // Width 5 gives 8-bit DPX rows that ImageMagick pads to 32-bit boundaries.
    const Case cases[] = {
        {"im.dpx", "-depth 10", Image::Type::RGB_U10, 1023, 4},
        {"im16.dpx", "-depth 16", Image::Type::RGB_U16, 65535, 4},
        {"im16odd.dpx", "-depth 16", Image::Type::RGB_U16, 65535, 5},
        {"im8.dpx", "-depth 8", Image::Type::RGB_U8, 255, 4},
        {"im8odd.dpx", "-depth 8", Image::Type::RGB_U8, 255, 5},
        {"imlsb.dpx", "-depth 10 -endian LSB", Image::Type::RGB_U10, 1023, 4},
        {"im.cin", "-set colorspace Log -depth 10", Image::Type::RGB_U10, 1023, 4},
        {"im.ppm", "-depth 8", Image::Type::RGB_U8, 255, 4},
        {"im16.ppm", "-depth 16", Image::Type::RGB_U16, 65535, 4},
        {"imascii.ppm", "-depth 8 -compress none", Image::Type::RGB_U8, 255, 4},
        {"imgrey.pgm.ppm", "-colorspace Gray -depth 8 pgm:", Image::Type::L_U8, 255, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string raw = writeGradient(c.width, 3);
        const std::string fileName = tempPath(c.name);
        std::string options = c.options;
        std::string prefix;
        if (options.size() > 4 && options.compare(options.size() - 4, 4, "pgm:") == 0)
        {
            prefix = "pgm:";
            options.resize(options.size() - 4);
        }
        int status = 0;
        run("convert -size " + std::to_string(c.width) + "x3 -depth 16 -endian MSB 'rgb:" + raw + "' " +
                options + " '" + prefix +
                fileName + "'",
            status);
        ASSERT_EQ(0, status);
        auto image = readOurs(fileName);
        EXPECT_EQ(c.type, image->getType());
        EXPECT_EQ(Image::Size(c.width, 3), image->getSize());
        // Compare with what ImageMagick itself reads back from its file.
        auto theirs = scaleDown(readImageMagick(fileName), c.max);
        if (Image::Type::L_U8 == c.type)
        {
            std::vector<uint32_t> grey;
            for (size_t i = 0; i < theirs.size(); i += 3)
                grey.push_back(theirs[i]);
            theirs = grey;
        }
        EXPECT_EQ(theirs, valuesOf(*image));
    }
}
