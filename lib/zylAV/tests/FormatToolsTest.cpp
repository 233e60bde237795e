// Our files read by other programs, and theirs by ours: ImageMagick's convert and
// OpenImageIO's oiiotool, each skipped when it is not installed.
#include "FormatFixture.h"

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
    //! The standard output of a command; the exit status in status.
    std::string run(const std::string& command, int& status)
    {
        std::string out;
        FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
        if (!f)
        {
            status = -1;
            return out;
        }
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        {
            out.append(buffer, n);
        }
        status = ::pclose(f);
        return out;
    }

    //! Every channel value of the image, as the integers of its type.
    std::vector<uint32_t> valuesOf(const Image::Image& image)
    {
        std::vector<uint32_t> out;
        const Image::Info& info = image.getInfo();
        const size_t channels = Image::getChannelCount(info.type);
        for (uint16_t y = 0; y < info.size.h; ++y)
        {
            const uint8_t* p = image.getData(y);
            for (uint16_t x = 0; x < info.size.w; ++x)
            {
                switch (Image::getDataType(info.type))
                {
                case Image::DataType::U8:
                    for (size_t c = 0; c < channels; ++c)
                        out.push_back(p[x * channels + c]);
                    break;
                case Image::DataType::U16:
                    for (size_t c = 0; c < channels; ++c)
                    {
                        uint16_t v = 0;
                        std::memcpy(&v, p + (x * channels + c) * 2, 2);
                        if (info.layout.endian != Core::Memory::getEndian())
                            v = static_cast<uint16_t>((v >> 8) | (v << 8));
                        out.push_back(v);
                    }
                    break;
                case Image::DataType::U10:
                {
                    uint32_t v = 0;
                    std::memcpy(&v, p + x * 4, 4);
                    if (info.layout.endian != Core::Memory::getEndian())
                        Core::Memory::endian(&v, 1, 4);
                    out.push_back((v >> 22) & 1023);
                    out.push_back((v >> 12) & 1023);
                    out.push_back((v >> 2) & 1023);
                    break;
                }
                default:
                    break;
                }
            }
        }
        return out;
    }

    //! 16-bit values scaled down to the bit depth.
    std::vector<uint32_t> scaleDown(const std::vector<uint32_t>& values, uint32_t max)
    {
        std::vector<uint32_t> out;
        for (const auto v : values)
            out.push_back(static_cast<uint32_t>(std::lround(v * double(max) / 65535.0)));
        return out;
    }

    //! The RGB values of a file as ImageMagick reads it, 16 bits each; the colour
    //! space is set so that no transfer function is applied.
    std::vector<uint32_t> readImageMagick(const std::string& fileName)
    {
        int status = 0;
        const std::string data =
            run("convert '" + fileName + "' -set colorspace sRGB -depth 16 -endian MSB rgb:-", status);
        EXPECT_EQ(0, status) << fileName;
        std::vector<uint32_t> out;
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            out.push_back((uint32_t(uint8_t(data[i])) << 8) | uint8_t(data[i + 1]));
        return out;
    }

    //! The 16-bit values of oiiotool's pixel dump.
    std::vector<uint32_t> readOIIO(const std::string& fileName)
    {
        int status = 0;
        std::istringstream s(run("oiiotool --dumpdata '" + fileName + "'", status));
        EXPECT_EQ(0, status) << fileName;
        std::vector<uint32_t> out;
        std::string line;
        while (std::getline(s, line))
        {
            const size_t colon = line.find("Pixel (");
            if (colon == std::string::npos)
                continue;
            std::istringstream values(line.substr(line.find(':', colon) + 1));
            uint32_t v = 0;
            while (values >> v)
                out.push_back(v);
        }
        return out;
    }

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
        info = IO::PPM::readHeader(source, data, nullptr);
        return IO::PPM::readImage(source, info, data);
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
    // A gradient of known 16-bit values as the source of every file.
    const auto writeSource = [](uint16_t width) {
        const std::string raw = tempPath("source" + std::to_string(width) + ".rgb");
        std::vector<uint8_t> bytes;
        for (int i = 0; i < width * 3 * 3; ++i)
        {
            const uint16_t v = static_cast<uint16_t>(i * 1400 + 7);
            bytes.push_back(static_cast<uint8_t>(v >> 8));
            bytes.push_back(static_cast<uint8_t>(v));
        }
        writeFile(raw, bytes);
        return raw;
    };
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
        const std::string raw = writeSource(c.width);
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
