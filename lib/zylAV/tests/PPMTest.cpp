/*
 * Runs the PPM reader on byte strings in memory and the PPM writer through temporary files, then
 * compares samples, layout and error text with fixed expectations. Most reads go through parse,
 * which calls readHeader and then readImage on one source; the second call continues where the
 * first stopped and needs the form and maximum value that the first one stored. Round trips feed
 * written bytes back into parse. A last suite compares the decoded samples with those ImageMagick
 * gets from the same file.
 */
#include "FormatTools.h"

#include <zylAV/IO/PPM/PPMRead.h>
#include <zylAV/IO/PPM/PPMWrite.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
// Copies by iterator range, so NUL bytes inside the text survive; binary samples such as 0x00 0x05
// depend on that.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Keeps the outputs of both reading steps together, so a test can check the detected form as well
// as the image.
struct Parsed
{
    IO::Info info;
    IO::PPM::Data data = IO::PPM::Data::Binary;
    std::shared_ptr<Image::Image> image;
};

// Does not catch anything: an exception from either step reaches the caller, which is how the
// refusal cases get their message.
Parsed parse(const std::vector<uint8_t>& bytes)
{
    // The name given here is the prefix of the expected error texts, as in "t.ppm:
    // error_reading_header".
    IO::MemorySource source(bytes.data(), bytes.size(), "t.ppm");
    Parsed out;
    uint16_t maxValue = 0;
    // Has to come first. It moves the source past the header and fills the form and maxValue,
    // without which the samples that follow could not be interpreted.
    out.info = IO::PPM::readHeader(source, out.data, maxValue, nullptr);
    out.image = IO::PPM::readImage(source, out.info, out.data, maxValue, nullptr);
    return out;
}

// Returns the bytes that the writer produced. The name selects the temporary file, and the generic
// lambda accepts whatever io object writeThrough passes in.
std::vector<uint8_t> write(const Image::Image& image, IO::PPM::Data data, const std::string& name)
{
    return writeThrough(tempPath(name), [&](const auto& io) { IO::PPM::writeImage(io, image, data); });
}
} // namespace

// One accepted file with the image it must give. Texts that contain a NUL are built with an
// explicit length, because a std::string made from a bare literal stops at the first NUL.
struct PPMGood
{
    const char* name;
    std::string text;
    Image::Type type;
    uint16_t w;
    uint16_t h;
    std::vector<uint16_t> samples; //!< In the machine's byte order.
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the raw bytes of the struct.
inline void PrintTo(const PPMGood& value, std::ostream* out)
{
    *out << value.name;
}

class PPMReads : public ::testing::TestWithParam<PPMGood>
{
};

TEST_P(PPMReads, Samples)
{
    const PPMGood& c = GetParam();
    const Parsed p = parse(bytesOf(c.text));
    ASSERT_EQ(1U, p.info.video.size());
    EXPECT_EQ(c.type, p.image->getInfo().type);
    EXPECT_EQ(c.w, p.image->getWidth());
    EXPECT_EQ(c.h, p.image->getHeight());
    EXPECT_EQ(Core::Memory::Endian::LSB, p.image->getInfo().layout.endian);
    EXPECT_EQ("PPM", p.image->getPluginName());
    const bool wide = Image::DataType::U16 == Image::getDataType(c.type);
    // Fatal on mismatch, since the loop below indexes the image by the expected sample count. The
    // equality also shows that rows carry no padding.
    ASSERT_EQ(c.samples.size() * (wide ? 2 : 1), p.image->getDataByteCount());
    for (size_t i = 0; i < c.samples.size(); ++i)
    {
        // Right for 8-bit data; for 16-bit data it is replaced below, where sample i starts at
        // byte 2 * i. The memcpy avoids any demand on the alignment of the image buffer.
        uint16_t value = p.image->getData()[i];
        if (wide)
        {
            std::memcpy(&value, p.image->getData() + i * 2, 2);
        }
        EXPECT_EQ(c.samples[i], value) << "sample " << i;
    }
}

// Samples are scaled to the full range of the stored type and rounded to nearest. With maximum
// 127, 64 gives 64 * 255 / 127 = 128.5 and a little more, so 129. With maximum 1023, 5 gives
// 320.3, so 320, and 512 gives 32799.5 and a little more, so 32800. A maximum up to 255 is stored
// as U8, a larger one as U16. Header numbers take their leading digits, so "2px" and "2#a" both
// mean 2.
INSTANTIATE_TEST_SUITE_P(
    PPM, PPMReads,
    ::testing::Values(
        PPMGood{"Binary16BitSwapped",
                std::string("P6\n1 1\n65535\n\x01\x02\x03\x04\xFF\x00", 20),
                Image::Type::RGB_U16,
                1,
                1,
                {0x0102, 0x0304, 0xFF00}},
        PPMGood{"Max1023ScaledToFullRange",
                std::string("P5 2 1 1023 \x00\x05\x03\xFF", 16),
                Image::Type::L_U16,
                2,
                1,
                {320, 65535}},
        PPMGood{"Max255Unchanged",
                std::string("P5 3 1 255 \x00\x7F\xFF", 14),
                Image::Type::L_U8,
                3,
                1,
                {0, 127, 255}},
        PPMGood{"Max127ScaledRounded",
                std::string("P5 3 1 127 \x00\x40\x7F", 14),
                Image::Type::L_U8,
                3,
                1,
                {0, 129, 255}},
        PPMGood{
            "MaxOneIsBlackAndWhite", std::string("P5 2 1 1 \x00\x01", 11), Image::Type::L_U8, 2, 1, {0, 255}},
        PPMGood{"CommentWithBlanksLastsToLineEnd",
                "P6 # a comment 9 9 9\n1 1\n255\nabc",
                Image::Type::RGB_U8,
                1,
                1,
                {'a', 'b', 'c'}},
        PPMGood{"HashAfterWordHidesOneWord", "P5\n2#a 1 255\nxy", Image::Type::L_U8, 2, 1, {'x', 'y'}},
        PPMGood{"WordWithTrailingLetters", "P5 2px 1 255 xy", Image::Type::L_U8, 2, 1, {'x', 'y'}},
        PPMGood{"ASCIIPlusSignAndComments",
                "P2 4 1 255\n0 +7\t# note\n12\n255\n",
                Image::Type::L_U8,
                4,
                1,
                {0, 7, 12, 255}},
        PPMGood{"ASCII16Bit", "P3 1 1 65535\n65535 256\n0\n", Image::Type::RGB_U16, 1, 1, {65535, 256, 0}},
        PPMGood{"ASCII10BitScaled",
                "P2 4 1 1023\n0 5 512 1023\n",
                Image::Type::L_U16,
                4,
                1,
                {0, 320, 32800, 65535}}),
    CaseName());

// One refused file with its complete message, source name included, so a changed prefix fails as
// well as a changed reason.
struct PPMBad
{
    const char* name;
    std::string text;
    std::string error;
};

inline void PrintTo(const PPMBad& value, std::ostream* out)
{
    *out << value.name;
}

class PPMRefuses : public ::testing::TestWithParam<PPMBad>
{
};

TEST_P(PPMRefuses, WithText)
{
    const PPMBad& c = GetParam();
    EXPECT_EQ(c.error, errorOf([&c] { parse(bytesOf(c.text)); }));
}

// The message tells which stage refused. A header word that is no number or exceeds int, such as
// 2147483648, is error_reading_header; a number that parses but is out of range, such as width
// 70000, is error_unsupported_file. Samples above the maximum are refused, not wrapped: 300 would
// become 44 in 8 bits and 65537 would become 1 in 16. Text numbers need a blank after them, so a
// file ending in "23" ends early. The 65535 x 65535 text map gets a different error from one that
// merely stops short.
INSTANTIATE_TEST_SUITE_P(
    PPM, PPMRefuses,
    ::testing::Values(
        PPMBad{"Empty", "", "t.ppm: Cannot read. The file ends early."},
        PPMBad{"BitmapP1", "P1 1 1 1 ", "t.ppm: error_bad_magic_number"},
        PPMBad{"BitmapP4", "P4 1 1 1 ", "t.ppm: error_bad_magic_number"},
        PPMBad{"ArbitraryP7", "P7 1 1 1 ", "t.ppm: error_bad_magic_number"},
        PPMBad{"NoP", "X6 1 1 255 abc", "t.ppm: error_bad_magic_number"},
        PPMBad{"LettersForWidth", "P6 ab 1 255 abc", "t.ppm: error_reading_header"},
        PPMBad{"WidthOutOfIntRange", "P6 99999999999 1 255 abc", "t.ppm: error_reading_header"},
        PPMBad{"SignOnlyForHeight", "P6 1 - 255 abc", "t.ppm: error_reading_header"},
        PPMBad{"MaxOutOfIntRange", "P5 1 1 2147483648 \x07", "t.ppm: error_reading_header"},
        PPMBad{"HeaderEndsInWord", "P6 1 1 255", "t.ppm: Cannot read. The file ends early."},
        PPMBad{"BinaryOneByteShort", "P5 2 2 255 abc", "t.ppm: error_incomplete_file"},
        PPMBad{"Binary16BitOneByteShort", "P5 1 1 65535 a", "t.ppm: error_incomplete_file"},
        PPMBad{"WidthAbove16Bits", "P5 70000 1 255 ", "t.ppm: error_unsupported_file"},
        PPMBad{"NegativeHeight", "P5 1 -1 255 ", "t.ppm: error_unsupported_file"},
        PPMBad{"ASCIIHugeSizeInFewBytes", "P2 65535 65535 255 1 2 3 ", "t.ppm: error_incomplete_file"},
        PPMBad{"ZeroWidth", "P5 0 1 255 ", "t.ppm: error_unsupported_file"},
        PPMBad{"ZeroHeight", "P2 1 0 255 ", "t.ppm: error_unsupported_file"},
        PPMBad{"MaxZero", "P5 1 1 0 \x07", "t.ppm: error_unsupported_file"},
        PPMBad{"MaxNegative", "P5 1 1 -4 \x07", "t.ppm: error_unsupported_file"},
        PPMBad{"MaxAbove16Bits", "P5 1 1 65536 \x07\x07", "t.ppm: error_unsupported_file"},
        PPMBad{"BinarySampleAboveMax", "P5 1 1 100 \xC8", "t.ppm: error_incomplete_file"},
        PPMBad{"Binary16BitSampleAboveMax", std::string("P5 1 1 1023 \x04\x00", 14),
               "t.ppm: error_incomplete_file"},
        PPMBad{"ASCIIAboveMax", "P2 1 1 255\n300 ", "t.ppm: error_incomplete_file"},
        PPMBad{"ASCII16BitAboveMax", "P2 1 1 65535\n65537 ", "t.ppm: error_incomplete_file"},
        PPMBad{"ASCIIAbove10BitMax", "P2 1 1 1023\n1024 ", "t.ppm: error_incomplete_file"},
        PPMBad{"ASCIINegative", "P2 1 1 255\n-1 ", "t.ppm: error_incomplete_file"},
        PPMBad{"ASCIIDigitsThenLetter", "P2 1 1 255\n1x ", "t.ppm: error_incomplete_file"},
        PPMBad{"ASCIISignOnly", "P2 1 1 255\n+ ", "t.ppm: error_incomplete_file"},
        PPMBad{"ASCIIHugeNumber", "P2 1 1 65535\n99999999999999999999999 ", "t.ppm: error_incomplete_file"},
        PPMBad{"ASCIIEndsBeforeLastSample", "P2 2 2 255\n1 2 3 \n\n",
               "t.ppm: Cannot read. The file ends early."},
        PPMBad{"ASCIILastSampleUnterminated", "P2 2 1 255\n1 23",
               "t.ppm: Cannot read. The file ends early."}),
    CaseName());

TEST(PPM, WritesASCIIText)
{
    auto rgb = Image::Image::create(Image::Info(2, 1, Image::Type::RGB_U8));
    // A red and a green pixel. In the expected text a blank follows each sample, the last one
    // included, and then the row's newline.
    const uint8_t pixels[] = {255, 0, 0, 0, 255, 0};
    std::memcpy(rgb->getData(), pixels, sizeof(pixels));
    const auto bytes = write(*rgb, IO::PPM::Data::ASCII, "ascii8.ppm");
    EXPECT_EQ("P3\n2 1\n255\n255 0 0 0 255 0 \n", std::string(bytes.begin(), bytes.end()));

    auto grey = Image::Image::create(Image::Info(1, 1, Image::Type::L_U16));
    // Both bytes of 65535 are equal, so this case checks the number of digits and the header
    // maximum, not byte order.
    const uint16_t value = 65535;
    std::memcpy(grey->getData(), &value, 2);
    const auto bytes16 = write(*grey, IO::PPM::Data::ASCII, "ascii16.ppm");
    EXPECT_EQ("P2\n1 1\n65535\n65535 \n", std::string(bytes16.begin(), bytes16.end()));

    // The longest row text fits the line buffer exactly.
    std::vector<char> line(IO::PPM::getScanlineByteCount(2, 3, 16));
    // Two RGB pixels are six samples of "65535 ", six characters each, plus the newline: 6 * 6 + 1
    // = 37 bytes. No room is counted for a terminating NUL.
    const uint16_t big[] = {65535, 65535, 65535, 65535, 65535, 65535};
    EXPECT_EQ(line.size(), IO::PPM::writeASCII(reinterpret_cast<const uint8_t*>(big), line.data(), 6, 16));
    // An empty row is still a newline, and the null source is acceptable because there is no
    // sample to read. A bit depth of 10 is not one the function writes, so it returns 0 without
    // even the newline.
    EXPECT_EQ(1U, IO::PPM::writeASCII(nullptr, line.data(), 0, 8));
    EXPECT_EQ(0U, IO::PPM::writeASCII(nullptr, line.data(), 0, 10));
}

TEST(PPM, WritesBinaryMostSignificantByteFirst)
{
    // The writer base hands over 16-bit data already in the MSB layout.
    auto grey = Image::Image::create(
        Image::Info(2, 1, Image::Type::L_U16, Image::Layout(Image::Mirror(), 1, Core::Memory::Endian::MSB)));
    // Set as single bytes, so the expectation does not depend on the machine. The writer must pass
    // them through in this order; a second swap would give 34 12 CD AB.
    const uint8_t pixels[] = {0x12, 0x34, 0xAB, 0xCD};
    std::memcpy(grey->getData(), pixels, sizeof(pixels));
    const auto bytes = write(*grey, IO::PPM::Data::Binary, "binary16.ppm");
    EXPECT_EQ(std::string("P5\n2 1\n65535\n\x12\x34\xAB\xCD", 17), std::string(bytes.begin(), bytes.end()));
}

TEST(PPM, RoundTripsEveryStoredTypeInBothForms)
{
    for (const auto data : {IO::PPM::Data::ASCII, IO::PPM::Data::Binary})
    {
        for (const auto type :
             {Image::Type::L_U8, Image::Type::L_U16, Image::Type::RGB_U8, Image::Type::RGB_U16})
        {
            SCOPED_TRACE(static_cast<int>(type));
            SCOPED_TRACE(static_cast<int>(data));
            // The two forms expect different input: binary rows are copied out as they are and
            // must already be MSB, while text rows are read as numbers in LSB order.
            const auto endian =
                IO::PPM::Data::Binary == data ? Core::Memory::Endian::MSB : Core::Memory::Endian::LSB;
            auto image = makeImage(Image::Info(5, 3, type, Image::Layout(Image::Mirror(), 1, endian)));
            const auto bytes = write(*image, data, "roundtrip.ppm");
            const Parsed p = parse(bytes);
            // Parsed starts out as Binary, so the ASCII pass also proves that readHeader really
            // stores the form.
            EXPECT_EQ(data, p.data);
            EXPECT_EQ(image->getSize(), p.image->getSize());
            EXPECT_EQ(type, p.image->getType());

            // What comes back is in the machine's order.
            std::vector<uint8_t> expected(image->getData(), image->getData() + image->getDataByteCount());
            // Only 16-bit samples written from MSB data differ from what the reader returns. 8-bit
            // samples have no byte order, and the ASCII images were LSB from the start.
            if (Core::Memory::Endian::MSB == endian && Image::DataType::U16 == Image::getDataType(type))
            {
                Core::Memory::endian(expected.data(), expected.size() / 2, 2);
            }
            EXPECT_EQ(expected, std::vector<uint8_t>(p.image->getData(),
                                                     p.image->getData() + p.image->getDataByteCount()));
        }
    }
}

// A large text file is read in blocks, not with one read per byte: 1000 x 1000
// samples of two bytes each take a handful of reads of the file.
TEST(PPM, ReadsASCIIThroughABuffer)
{
    // Counts the calls that arrive through the virtual read and forwards them unchanged, so the
    // reader behaves as with a plain memory source.
    struct CountingSource : IO::MemorySource
    {
        using IO::MemorySource::MemorySource;
        void read(void* data, size_t size) override
        {
            ++reads;
            IO::MemorySource::read(data, size);
        }
        // Initialised here because the inherited constructors know nothing of this member.
        size_t reads = 0;
    };
    std::string text = "P2\n1000 1000\n9\n";
    for (int i = 0; i < 1000 * 1000; ++i)
    {
        // Sample i is the digit i % 10, and a newline replaces the blank after each 1000 samples.
        // That makes 2,000,000 bytes after the 15-byte header.
        text += static_cast<char>('0' + i % 10);
        text += i % 1000 == 999 ? '\n' : ' ';
    }
    const auto bytes = bytesOf(text);
    CountingSource source(bytes.data(), bytes.size(), "t.ppm");
    IO::PPM::Data data = IO::PPM::Data::Binary;
    uint16_t maxValue = 0;
    const IO::Info info = IO::PPM::readHeader(source, data, maxValue, nullptr);
    // Reads done for the header are subtracted below, so the limit applies to the samples alone.
    const size_t headerReads = source.reads;
    const auto image = IO::PPM::readImage(source, info, data, maxValue, nullptr);
    // Fewer than 100 reads for 2,000,000 bytes means more than 20,000 bytes a read on average;
    // reading byte by byte would miss the limit by far.
    EXPECT_LT(source.reads - headerReads, 100U);
    // Fatal, because index 999999 is read below. With maximum 9, a 1 becomes 255 / 9 = 28.3, so
    // 28.
    ASSERT_EQ(Image::Size(1000, 1000), image->getSize());
    EXPECT_EQ(0, image->getData()[0]);
    EXPECT_EQ(28, image->getData()[1]);       // 1 of 9
    EXPECT_EQ(255, image->getData()[999999]); // 9 of 9
}

// Files that ImageMagick writes, compared sample by sample with ImageMagick's own
// decode of them. ImageMagick writes binary maps of any depth up to 16 bits (the
// maximum value is 2^depth - 1) and text maps with the maximum 255 or 65535.
struct PPMTool
{
    // Either options and coder are set and text is null, or the reverse; the test branches on text
    // alone.
    const char* name;
    const char* options; //!< What convert writes the file with,
    const char* coder;   //!< in this format;
    const char* text;    //!< or a text file that ImageMagick only reads.
    Image::Type type;
    const char* maxValue; //!< The third header word of the file.
};

inline void PrintTo(const PPMTool& value, std::ostream* out)
{
    *out << value.name;
}

class PPMFromImageMagick : public ::testing::TestWithParam<PPMTool>
{
};

TEST_P(PPMFromImageMagick, SamplesMatchImageMagick)
{
    ZYL_REQUIRE_TOOL("convert");
    const PPMTool& c = GetParam();
    // Named after the case, so cases do not overwrite each other's file.
    const std::string fileName = tempPath(std::string(c.name) + ".ppm");
    if (c.text)
    {
        writeFile(fileName, bytesOf(c.text));
    }
    else
    {
        // The coder prefix decides the format ImageMagick writes, so "pgm:" gives a grey map
        // although the file name ends in .ppm.
        ASSERT_TRUE(writeImageMagick(gradient(5, 3), "rgb", 5, 3, 16, c.options,
                                     std::string(c.coder) + ":" + fileName));
    }
    const auto bytes = readFile(fileName);
    {
        // Reads the two magic characters and then three words into the same buffer, which leaves
        // the maximum value after width and height. This stops the test when the installed
        // ImageMagick picked another depth, since the comparison would then cover a different
        // reading path.
        IO::MemorySource source(bytes.data(), bytes.size(), fileName);
        char word[256] = "";
        source.read(word, 2);
        for (int i = 0; i < 3; ++i)
            source.readWord(word, sizeof(word));
        ASSERT_EQ(std::string(c.maxValue), word) << "the fixture is not the variant it stands for";
    }
    const Parsed p = parse(bytes);
    ASSERT_EQ(c.type, p.image->getType());

    std::vector<uint32_t> theirs = readImageMagick(fileName, rawFormat(Image::getChannelCount(c.type)));
    // U8 images are compared on a scale of 0 to 255; for the 16-bit types the decoded values are
    // used as they come.
    if (8 == Image::getBitDepth(c.type))
        theirs = scaleDown(theirs, 255);
    EXPECT_EQ(theirs, samplesOf(*p.image));
}

// The third header word fixes the expected type: 127 and 63 fit U8, while 1023 and 4095 need U16.
// In the six-bit text map both decoders have to round alike: 32 * 255 / 63 = 129.5 and a little
// more, so 130.
INSTANTIATE_TEST_SUITE_P(
    PPM, PPMFromImageMagick,
    ::testing::Values(
        PPMTool{"Grey7Bit", "-colorspace Gray -depth 7", "pgm", nullptr, Image::Type::L_U8, "127"},
        PPMTool{"Grey8Bit", "-colorspace Gray -depth 8", "pgm", nullptr, Image::Type::L_U8, "255"},
        PPMTool{"Grey10Bit", "-colorspace Gray -depth 10", "pgm", nullptr, Image::Type::L_U16, "1023"},
        PPMTool{"Grey16Bit", "-colorspace Gray -depth 16", "pgm", nullptr, Image::Type::L_U16, "65535"},
        PPMTool{"RGB8Bit", "-depth 8", "ppm", nullptr, Image::Type::RGB_U8, "255"},
        PPMTool{"RGB10Bit", "-depth 10", "ppm", nullptr, Image::Type::RGB_U16, "1023"},
        PPMTool{"RGB12Bit", "-depth 12", "ppm", nullptr, Image::Type::RGB_U16, "4095"},
        PPMTool{"RGB16Bit", "-depth 16", "ppm", nullptr, Image::Type::RGB_U16, "65535"},
        PPMTool{"ASCIIGrey8Bit", "-colorspace Gray -depth 8 -compress none", "pgm", nullptr,
                Image::Type::L_U8, "255"},
        PPMTool{"ASCIIRGB8Bit", "-depth 8 -compress none", "ppm", nullptr, Image::Type::RGB_U8, "255"},
        PPMTool{"ASCIIRGB16Bit", "-depth 16 -compress none", "ppm", nullptr, Image::Type::RGB_U16, "65535"},
        PPMTool{"ASCIIGrey10BitReadByImageMagick", nullptr, nullptr,
                "P2\n# ten bits\n4 2\n1023\n0 1 2 511\n512 1000 1022 1023\n", Image::Type::L_U16, "1023"},
        PPMTool{"ASCIIRGB6BitReadByImageMagick", nullptr, nullptr, "P3 2 1 63\n0 1 31\n32 62 63\n",
                Image::Type::RGB_U8, "63"}),
    CaseName());
