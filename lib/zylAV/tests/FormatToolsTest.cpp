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
#include <cstdlib>
#include <sstream>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
std::shared_ptr<Image::Image> pattern(Image::Type type, uint16_t w, uint16_t h, Core::Memory::Endian endian,
                                      int alignment = 1)
{
    return makeImage(Image::Info(w, h, type, Image::Layout(Image::Mirror(), alignment, endian)));
}

// Carries what a peer's reading is checked against, so the tests need not read the file back with
// our own code. The full scale decides how the peer's values are scaled down and how much
// tolerance they get; the channel count tells asRGB whether to repeat them.
struct Written
{
    std::string fileName;
    std::vector<uint32_t> values; //!< What we wrote.
    uint32_t max = 0;             //!< The full scale of the values.
    size_t channels = 3;
};

// Writes three PPM files, two DPX and one Cineon, and returns each name with the samples of the
// image it was made from. The odd width of 5 makes a row of 8-bit RGB 15 bytes, so a wrong guess
// at row padding shifts the rows after it.
std::vector<Written> writeOurFiles()
{
    std::vector<Written> out;
    {
        auto image = pattern(Image::Type::RGB_U8, 5, 3, Core::Memory::Endian::MSB);
        const std::string name = tempPath("tool8.ppm");
        writeThrough(name, [&](const auto& io) { IO::PPM::writeImage(io, *image, IO::PPM::Data::Binary); });
        out.push_back({name, samplesOf(*image), 255, 3});
    }
    {
        // Binary PPM stores 16-bit samples high byte first, so the image is laid out in that order
        // too.
        auto image = pattern(Image::Type::RGB_U16, 5, 3, Core::Memory::Endian::MSB);
        const std::string name = tempPath("tool16.ppm");
        writeThrough(name, [&](const auto& io) { IO::PPM::writeImage(io, *image, IO::PPM::Data::Binary); });
        out.push_back({name, samplesOf(*image), 65535, 3});
    }
    {
        // Grey, unlike the other files here, which makes it the one that asRGB expands. ASCII data
        // is written as decimal numbers, so the byte order in memory must not show in the file.
        auto image = pattern(Image::Type::L_U16, 5, 3, Core::Memory::Endian::LSB);
        const std::string name = tempPath("toolascii.ppm");
        writeThrough(name, [&](const auto& io) { IO::PPM::writeImage(io, *image, IO::PPM::Data::ASCII); });
        out.push_back({name, samplesOf(*image), 65535, 1});
    }
    for (const auto endian : {IO::DPX::Endian::MSB, IO::DPX::Endian::LSB})
    {
        const auto order =
            IO::DPX::Endian::MSB == endian ? Core::Memory::Endian::MSB : Core::Memory::Endian::LSB;
        auto image = pattern(Image::Type::RGB_U10, 5, 3, order, 4);
        const std::string name = tempPath(IO::DPX::Endian::MSB == endian ? "toolmsb.dpx" : "toollsb.dpx");
        IO::DPX::Options options;
        options.endian = endian;
        writeThrough(name, [&](const auto& io)
                     { IO::DPX::writeImage(io, *image, options, IO::Cineon::ColorProfile::Raw); });
        // The full scale is 2 to the power 10 less 1. The Raw profile has to leave the samples as
        // they are, since the ones kept here come straight from the image.
        out.push_back({name, samplesOf(*image), 1023, 3});
    }
    {
        auto image = pattern(Image::Type::RGB_U10, 5, 3, Core::Memory::Endian::MSB, 4);
        const std::string name = tempPath("tool.cin");
        writeThrough(name, [&](const auto& io)
                     { IO::Cineon::writeImage(io, *image, IO::Cineon::ColorProfile::Raw); });
        out.push_back({name, samplesOf(*image), 1023, 3});
    }
    return out;
}

//! Grey values repeated for the three channels that the tools report.
std::vector<uint32_t> asRGB(const Written& w)
{
    if (3 == w.channels)
        return w.values;
    std::vector<uint32_t> out;
    // Samples 7, 9 become 7, 7, 7, 9, 9, 9.
    for (const auto v : w.values)
        out.insert(out.end(), {v, v, v});
    return out;
}

// Chooses the reader from the extension alone; what is neither .dpx nor .cin is read as PPM. The
// last dot counts, so imgrey.pgm.ppm is a .ppm. A name without a dot makes substr throw.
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
    // The header is read first because readImage takes the data form and maximum value found
    // there.
    info = IO::PPM::readHeader(source, data, maxValue, nullptr);
    return IO::PPM::readImage(source, info, data, maxValue, nullptr);
}
} // namespace

TEST(FormatTools, ImageMagickReadsOurFiles)
{
    ZYL_REQUIRE_TOOL("convert");
    for (const auto& w : writeOurFiles())
    {
        SCOPED_TRACE(w.fileName);
        const auto values = readImageMagick(w.fileName);
        // The 8-bit file is scaled down here too, unlike in the OpenImageIO test, and no
        // difference is tolerated.
        EXPECT_EQ(asRGB(w), scaleDown(values, w.max));
    }
}

TEST(FormatTools, OpenImageIOReadsOurFiles)
{
    ZYL_REQUIRE_TOOL("oiiotool");
    for (const auto& w : writeOurFiles())
    {
        SCOPED_TRACE(w.fileName);
        const auto values = readOIIO(w.fileName);
        std::vector<uint32_t> expected = w.values;
        // A grey file may come back with one channel or three, and the number of values tells
        // which: 15 for 5 by 3 pixels, or 45 when repeated.
        if (values.size() == 3 * expected.size())
            expected = asRGB(w);
        // oiiotool reports 8-bit files in 8 bits and everything else in 16; it
        // passes 16-bit samples through floats, which may cost one step.
        const auto got = 255 == w.max ? values : scaleDown(values, w.max);
        EXPECT_EQ(0U, countDifferences(got, expected, 65535 == w.max ? 1 : 0));
    }
}

TEST(FormatTools, WeReadImageMagickFiles)
{
    ZYL_REQUIRE_TOOL("convert");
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
        const std::string fileName = tempPath(c.name);
        std::string options = c.options;
        std::string prefix;
        // A trailing pgm: is no option but a format prefix, which ImageMagick takes in front of
        // the file name and which wins over the .ppm extension. It is moved there, and the options
        // keep what stood before it. The length test keeps the subtraction from wrapping.
        if (options.size() > 4 && options.compare(options.size() - 4, 4, "pgm:") == 0)
        {
            prefix = "pgm:";
            options.resize(options.size() - 4);
        }
        ASSERT_TRUE(
            writeImageMagick(gradient(c.width, 3), "rgb", c.width, 3, 16, options, prefix + fileName));
        auto image = readOurs(fileName);
        EXPECT_EQ(c.type, image->getType());
        EXPECT_EQ(Image::Size(c.width, 3), image->getSize());
        // Compare with what ImageMagick itself reads back from its file.
        const auto theirs =
            scaleDown(readImageMagick(fileName, rawFormat(Image::getChannelCount(c.type))), c.max);
        // Both sides hold one sample for each channel of the expected type, so grey is compared as
        // grey.
        EXPECT_EQ(theirs, samplesOf(*image));
    }
}

TEST(FormatTools, PeersRunInTheCLocale)
{
    // Whatever locale the test program was started in: ImageMagick under tr_TR writes PNG bytes
    // under a .tif name and exits 0.
    const char* old = std::getenv("LC_ALL");
    // Copied at once, because setenv may overwrite or free the text that getenv points to.
    const std::string saved = old ? old : "";
    ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
    std::string out;
    // Asked twice, by the first shell and by one it starts, so the setting has to reach child
    // processes too.
    const bool ran = runTool("printenv LC_ALL; sh -c 'printenv LC_ALL'", &out);
    // Put back before the first ASSERT, which on failure would leave the test and let tr_TR reach
    // later ones.
    if (old)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    ASSERT_TRUE(ran);
    EXPECT_EQ("C\nC\n", out);
}
