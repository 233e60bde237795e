/*
 * Checks DPX files from both sides: images are written to a file whose header fields are looked up
 * at fixed offsets, and byte buffers built by hand are decoded to see which tags, layout, pixels
 * and errors come out. Round trips join writer and reader, in both byte orders. Parameterised
 * tables cover pixel formats, damaged headers and files made by ffmpeg, with one test body per
 * table. Two tests run external programs, which gives the reader files that the writer here did
 * not make.
 */
#include "FormatTools.h"

#include <zylAV/IO/DPX/DPXHeader.h>
#include <zylAV/IO/DPX/DPXWrite.h>
#include <zylAV/IO/IO.h>

#include <zylAV/Image/Image.h>

#include <zylCore/FileIO.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
using Read = CineonDecoded;

// Called like a function by the tests. The file name given here is the prefix of the error
// messages, so the expected texts begin with "t.dpx: ".
const CineonDecoder readBytes("t.dpx", IO::Cineon::ColorProfile::Raw, IO::DPX::read);

// Writes the image through a real file and hands back its bytes, so a test can inspect offsets
// directly or pass the result on to readBytes.
std::vector<uint8_t> writeDPX(const Image::Image& image, const IO::DPX::Options& options,
                              IO::Cineon::ColorProfile profile, const std::string& name = "a.dpx")
{
    return writeThrough(tempPath(name),
                        [&](const auto& io) { IO::DPX::writeImage(io, image, options, profile); });
}
} // namespace

TEST(DPX, WritesDefaultHeader)
{
    auto image = makeU10(4, 2, MSB);
    Tags tags;
    // Longer than the 100-byte creator field, so the write has to cut it.
    tags.setTag("Creator", std::string(150, 'c'));
    tags.setTag("TV Frame Rate", "29.97");
    tags.setTag("TV Time Offset", "0.5");
    tags.setTag("Keycode", "1:2:123456:7890:3");
    tags.setTag("Timecode", "01:00:00:00");
    image->setTags(tags);
    const auto b = writeDPX(*image, IO::DPX::Options(), IO::Cineon::ColorProfile::Raw);

    // 2048 header bytes plus 4 x 2 pixels of 4 bytes each give 2080. A mismatch ends the test,
    // since the checks below index into the buffer.
    ASSERT_EQ(2080U, b.size());
    EXPECT_EQ("SDPX", getText(b, 0, 4));
    EXPECT_EQ(2048U, get32(b, 4));
    // The length is passed because the literal contains NULs, which would otherwise end the string
    // early.
    EXPECT_EQ(std::string("V2.0\0\0\0\0", 8), getText(b, 8, 8));
    EXPECT_EQ(2080U, get32(b, 16));
    EXPECT_EQ(0U, get32(b, 20));
    // The generic and industry headers, 1664 + 384, add up to the pixel offset 2048 stored at byte
    // 4.
    EXPECT_EQ(1664U, get32(b, 24));
    EXPECT_EQ(384U, get32(b, 28));
    EXPECT_EQ(0U, get32(b, 32));
    EXPECT_EQ(std::string(100, '\0'), getText(b, 36, 100));
    // The cut text fills the field to its last byte, with no NUL at the end.
    EXPECT_EQ(std::string(100, 'c'), getText(b, 160, 100));
    EXPECT_EQ(0U, get32(b, 660));
    EXPECT_EQ(0U, get16(b, 768));
    EXPECT_EQ(1U, get16(b, 770));
    EXPECT_EQ(4U, get32(b, 772));
    EXPECT_EQ(2U, get32(b, 776));
    EXPECT_EQ(0U, get32(b, 780));
    EXPECT_EQ(0U, get32(b, 784));
    // All bits set marks a field that has no value, as do the 0xFF bytes checked further down.
    EXPECT_EQ(0xFFFFFFFFU, get32(b, 788));
    // The largest 10-bit code, 2^10 - 1.
    EXPECT_EQ(1023U, get32(b, 792));
    // Four single bytes describe the pixels: 50 is RGB, 2 and 1 follow from the Raw profile in
    // version 2.0, and 10 is the bit depth.
    EXPECT_EQ(50, b[800]);
    EXPECT_EQ(2, b[801]);
    EXPECT_EQ(1, b[802]);
    EXPECT_EQ(10, b[803]);
    EXPECT_EQ(1U, get16(b, 804));
    EXPECT_EQ(0U, get16(b, 806));
    EXPECT_EQ(2048U, get32(b, 808));
    EXPECT_EQ(0U, get32(b, 812));
    EXPECT_EQ(0U, get32(b, 816));
    EXPECT_EQ(std::string(32, '\xFF'), getText(b, 820, 32));
    // Element descriptions take 72 bytes each, so this is the descriptor of the second one, which
    // is unused because byte 770 counts one element.
    EXPECT_EQ(0xFF, b[780 + 72 + 20]);
    // The literals are split after each \0 because a digit right behind it would be read as part
    // of an octal escape. The last keycode part, 3, is stored third, and the parts take 2 + 2 + 2
    // + 6 + 4 = 16 bytes.
    EXPECT_EQ(std::string("1\0"
                          "2\0"
                          "3\0"
                          "123456"
                          "7890",
                          16),
              getText(b, 1664, 16));
    // The timecode holds two decimal digits per byte, with the hour 01 in the highest one.
    EXPECT_EQ(0x01000000U, get32(b, 1920));
    EXPECT_EQ(0xFF, b[1931]);
    EXPECT_FLOAT_EQ(29.97F, getFloat(b, 1940));
    EXPECT_EQ(0.5F, getFloat(b, 1944));
    // Compared as an integer, because all ones read as a float is NaN, which equals nothing, not
    // even itself.
    EXPECT_EQ(0xFFFFFFFFU, get32(b, 1948));
    // Image and file are both big-endian here, so the pixels appear in the file without a swap.
    EXPECT_EQ(std::vector<uint8_t>(image->getData(), image->getData() + 32),
              std::vector<uint8_t>(b.begin() + 2048, b.end()));
}

TEST(DPX, WritesVersionByteOrderAndProfile)
{
    struct Case
    {
        IO::DPX::Version version;
        IO::DPX::Endian endian;
        IO::Cineon::ColorProfile profile;
        const char* magic;
        const char* versionText;
        uint8_t transfer;
        uint8_t colorimetric;
    };
    // Raw expects transfer 2 and FilmPrint 1 in both versions. The colorimetric byte depends on
    // version and profile together: Raw gives 1 in V2.0 but 0 in V1.0, and FilmPrint the reverse.
    const Case cases[] = {
        {IO::DPX::Version::_2_0, IO::DPX::Endian::LSB, IO::Cineon::ColorProfile::Raw, "XPDS", "V2.0", 2, 1},
        {IO::DPX::Version::_2_0, IO::DPX::Endian::Auto, IO::Cineon::ColorProfile::FilmPrint, "XPDS", "V2.0",
         1, 0},
        {IO::DPX::Version::_1_0, IO::DPX::Endian::MSB, IO::Cineon::ColorProfile::Raw, "SDPX", "V1.0", 2, 0},
        {IO::DPX::Version::_1_0, IO::DPX::Endian::LSB, IO::Cineon::ColorProfile::FilmPrint, "XPDS", "V1.0", 1,
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.magic + std::string(c.versionText));
        // Auto is grouped with LSB: its image is little-endian and the file is expected to be so
        // too.
        const auto endian = IO::DPX::Endian::MSB == c.endian ? MSB : LSB;
        auto image = makeU10(3, 1, endian);
        IO::DPX::Options options;
        options.version = c.version;
        options.endian = c.endian;
        const auto b = writeDPX(*image, options, c.profile);
        EXPECT_EQ(c.magic, getText(b, 0, 4));
        EXPECT_EQ(c.versionText, getText(b, 8, 4));
        // Header numbers of several bytes follow the order of the file, so they are fetched with
        // it. The single bytes at 801 and 802 have no order.
        EXPECT_EQ(b.size(), get32(b, 16, endian));
        EXPECT_EQ(1664U, get32(b, 24, endian));
        EXPECT_EQ(3U, get32(b, 772, endian));
        EXPECT_EQ(1U, get16(b, 804, endian));
        EXPECT_EQ(c.transfer, b[801]);
        EXPECT_EQ(c.colorimetric, b[802]);

        const Read r = readBytes(b);
        // The info keeps the byte order of the file, although the pixels handed out are in the
        // order of the machine.
        EXPECT_EQ(endian, r.info.video[0].info.layout.endian);
        // Compares only whether the profile is film print, so this does not require a Raw file to
        // be reported as Raw.
        EXPECT_EQ(IO::Cineon::ColorProfile::FilmPrint == c.profile,
                  IO::Cineon::ColorProfile::FilmPrint == r.profile);
        auto expected = std::vector<uint8_t>(image->getData(), image->getData() + image->getDataByteCount());
        // A 10-bit RGB pixel is one 32-bit word, so where file and machine differ the swap works
        // on units of four bytes.
        if (endian != Core::Memory::getEndian())
        {
            Core::Memory::endian(expected.data(), expected.size() / 4, 4);
        }
        EXPECT_EQ(expected,
                  std::vector<uint8_t>(r.image->getData(), r.image->getData() + r.image->getDataByteCount()));
    }
}

TEST(DPX, TagsRoundTrip)
{
    // The values are spelled as the reader prints them, for example 1e-05, because tags are
    // compared as text. TV Frame Rate is absent, since it would take over from the film rate that
    // the speed check below relies on.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Time", "2024:01:02:03:04:05"},
        // UTF-8, as other programs write it too.
        {"Creator", "zyl \xE2\x80\x94 Zo\xC3\xAB"},
        {"Project", "Projekt \xC3\xA4 \xE6\x9D\xB1\xE4\xBA\xAC"},
        {"Copyright", "\xC2\xA9 nobody"},
        {"Source Offset", "10 20"},
        {"Source Center", "1.5 2.5"},
        {"Source Size", "1920 1080"},
        {"Source File", "in.dpx"},
        {"Source Time", "yesterday"},
        {"Source Input Device", "scanner"},
        {"Source Input Serial", "42"},
        {"Source Border", "1 2 3 4"},
        {"Source Pixel Aspect", "1 1"},
        {"Source Scan Size", "36 24"},
        {"Keycode", "1:2:123456:7890:3"},
        {"Film Format", "35mm"},
        {"Film Frame", "12"},
        {"Film Sequence", "100"},
        {"Film Hold", "2"},
        {"Film Frame Rate", "23.976"},
        {"Film Shutter", "180"},
        {"Film Frame ID", "id"},
        {"Film Slate", "slate"},
        {"Timecode", "01:02:03:04"},
        {"TV Interlace", "1"},
        {"TV Field", "2"},
        {"TV Video Signal", "3"},
        {"TV Sample Rate", "13.5 27"},
        {"TV Time Offset", "0.5"},
        {"TV Gamma", "2.2"},
        {"TV Black Level", "64"},
        {"TV Black Gain", "1e-05"},
        {"TV White Level", "940"},
        {"TV Integration Times", "0.02"},
    };
    Tags tags;
    for (const auto& i : values)
    {
        tags.setTag(i.first, i.second);
    }
    for (const auto endian : {IO::DPX::Endian::MSB, IO::DPX::Endian::LSB})
    {
        auto image = makeU10(2, 2, IO::DPX::Endian::MSB == endian ? MSB : LSB);
        image->setTags(tags);
        IO::DPX::Options options;
        options.endian = endian;
        const Read r = readBytes(writeDPX(*image, options, IO::Cineon::ColorProfile::Raw));
        // Whole sets are compared, so a tag that is lost, changed or added on the way fails. The
        // file info and the image both have to carry them.
        EXPECT_EQ(tags, r.info.tags);
        EXPECT_EQ(tags, r.image->getTags());
        // 23.976 is the standard rate 24000/1001, not 23.
        EXPECT_EQ(Core::Time::Speed(24000, 1001), r.info.video[0].speed);
    }
}

TEST(DPX, TelevisionRateWinsAndBreakPointRoundTrips)
{
    auto image = makeU10(1, 1, MSB);
    Tags tags;
    tags.setTag("Film Frame Rate", "24");
    tags.setTag("TV Frame Rate", "29.97");
    tags.setTag("TV Breakpoint", "0.25");
    image->setTags(tags);
    const Read r = readBytes(writeDPX(*image, IO::DPX::Options(), IO::Cineon::ColorProfile::Raw));
    // Both rates are set and differ, so the speed shows which one was used: 29.97 becomes
    // 30000/1001, while the film rate would give 24.
    EXPECT_EQ(Core::Time::Speed(30000, 1001), r.info.video[0].speed);
    EXPECT_EQ("0.25", r.info.tags.getTag("TV Breakpoint"));
}

TEST(DPX, BreakPointIsWrittenFromEitherName)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> tags;
        std::string read; //!< The "TV Breakpoint" tag of the file written.
    };
    // With both names set, the value of TV Break Point is the one written, 0.25 rather than 0.5.
    const Case cases[] = {
        {"Documented", {{"TV Break Point", "0.25"}}, "0.25"},
        {"AsRead", {{"TV Breakpoint", "0.5"}}, "0.5"},
        {"DocumentedFirst", {{"TV Breakpoint", "0.5"}, {"TV Break Point", "0.25"}}, "0.25"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto image = makeU10(1, 1, MSB);
        Tags tags;
        for (const auto& i : c.tags)
            tags.setTag(i.first, i.second);
        image->setTags(tags);
        const auto bytes = writeDPX(*image, IO::DPX::Options(), IO::Cineon::ColorProfile::Raw);
        // Looks at the field in the file itself, so that a mistake in the writer cannot be
        // cancelled out by a matching one in the reader.
        EXPECT_EQ(std::stof(c.read), getFloat(bytes, 1960));
        const Read r = readBytes(bytes);
        EXPECT_EQ(c.read, r.info.tags.getTag("TV Breakpoint"));
        // Whichever name was used for writing, the tag comes back as TV Breakpoint alone.
        EXPECT_FALSE(r.info.tags.hasTag("TV Break Point"));
    }
}

// Writers that store no industry header (ffmpeg) say so in its size and start
// the pixels right after the generic header; the pixel bytes where the film and
// television sections would be must not turn into tags or a frame rate.
TEST(DPX, SectionsPastTheHeaderSizesAreUndefined)
{
    struct Case
    {
        const char* name;
        uint32_t industrySize;
        uint32_t imageOffset;
        bool film;
        bool tv;
    };
    // The film section spans bytes 1664 to 1919 and the television section 1920 to 2047. An
    // industry size of 256 therefore covers film alone, 384 covers both and 0 covers neither.
    const Case cases[] = {{"NoIndustryHeader", 0, 1664, false, false},
                          {"NoIndustryHeaderOffsetZero", 0, 0, false, false},
                          {"FilmOnly", 256, 1920, true, false},
                          {"FullHeader", 384, 2048, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from all ones leaves the header fields that are not set below undefined.
        Bytes b(1664, 0xFF, MSB);
        b.putText(0, "SDPX");
        b.put32(4, c.imageOffset);
        b.put32(24, 1664);
        b.put32(28, c.industrySize);
        b.put16(770, 1);
        b.put32(772, 8);
        b.put32(776, 8);
        // The first element starts at byte 780. These fields make it plain 8-bit RGB: descriptor
        // 50, no packing, no encoding and no line padding.
        b.put8(780 + 20, 50);
        b.put8(780 + 23, 8);
        b.put16(780 + 24, 0);
        b.put16(780 + 26, 0);
        b.put32(780 + 32, 0);
        // Valid film and television fields, as the pixels or the header hold them.
        b.put32(1712, 7);
        b.putFloat(1724, 24.F);
        b.put32(1920, 0x01000000);
        b.put8(1928, 1);
        // Differs from the 24 of the film section, so the speed tells which section was read.
        b.putFloat(1940, 25.F);
        // An offset of 0 stands for the end of the headers, which is 1664 when the industry size
        // is 0.
        const size_t start = c.imageOffset ? c.imageOffset : 1664 + std::min<uint32_t>(c.industrySize, 384);
        // 8 x 8 pixels of 3 bytes are 192 bytes. A row of 24 is a multiple of 4 and so has no
        // padding.
        b.grow(start + 8 * 8 * 3);
        const Read r = readBytes(b.data);
        EXPECT_EQ(Image::Size(8, 8), r.image->getSize());
        // With pixels at 1664 this range holds the film values set above, and with pixels at 1920
        // the television values. They have to come back as plain pixel bytes.
        EXPECT_EQ(0, std::memcmp(r.image->getData(), b.data.data() + start, 8 * 8 * 3));
        EXPECT_EQ(c.film, r.info.tags.hasTag("Film Frame"));
        EXPECT_EQ(c.film, r.info.tags.hasTag("Film Frame Rate"));
        EXPECT_EQ(c.tv, r.info.tags.hasTag("Timecode"));
        EXPECT_EQ(c.tv, r.info.tags.hasTag("TV Interlace"));
        EXPECT_EQ(c.tv, r.info.tags.hasTag("TV Frame Rate"));
        // The television rate goes first, then the film rate, then the default speed when neither
        // section is declared.
        const Core::Time::Speed speed =
            c.tv ? Core::Time::Speed(25, 1) : (c.film ? Core::Time::Speed(24, 1) : Core::Time::Speed());
        EXPECT_EQ(speed, r.info.video[0].speed);
    }
}

TEST(DPX, UnparsableFieldsAreSkipped)
{
    Bytes b = dpxFile(MSB);
    // "ab1234" is no number, which drops the whole keycode but does not fail the read.
    b.putText(1664, std::string("1\0"
                                "2\0"
                                "3\0"
                                "ab1234"
                                "7890",
                                16));
    // Eight characters are the seven letters and the literal's own NUL, where the reader has to
    // stop.
    b.putText(160, std::string("creator", 8));
    b.putText(1680, std::string("35mm") + std::string(28, '\0'));
    b.put32(1920, 0x01000000);
    b.putText(460, std::string(200, 'x')); // no NUL anywhere
    const Read r = readBytes(b.data);
    EXPECT_FALSE(r.info.tags.hasTag("Keycode"));
    EXPECT_EQ("creator", r.info.tags.getTag("Creator"));
    EXPECT_EQ("35mm", r.info.tags.getTag("Film Format"));
    EXPECT_EQ("01:00:00:00", r.info.tags.getTag("Timecode"));
    EXPECT_EQ(std::string(200, 'x'), r.info.tags.getTag("Copyright"));
    // Fields that got no value above must be absent, not turn up as tags that hold NaN or a huge
    // number.
    EXPECT_FALSE(r.info.tags.hasTag("Film Frame Rate"));
    EXPECT_FALSE(r.info.tags.hasTag("TV Gamma"));
    EXPECT_FALSE(r.info.tags.hasTag("Source Border"));
}

TEST(DPX, BigAndLittleEndianFilesReadAlike)
{
    // Both buffers describe 16-bit RGB without packing. The put calls below store the same numbers
    // in each, in the byte order of that buffer.
    auto msb = dpxFile(MSB, 50, 16, 0);
    auto lsb = dpxFile(LSB, 50, 16, 0);
    for (auto* b : {&msb, &lsb})
    {
        b->put16(1620, 1);
        b->put16(1622, 2);
        b->put16(1624, 3);
        b->put16(1626, 4);
        b->putFloat(1724, 25.F);
        b->put32(1712, 7);
        for (size_t i = 0; i < 12; ++i)
        {
            // The values run from 1 to 11001 and their two bytes differ, so a missed swap shows: 1
            // would turn into 256.
            b->put16(2048 + 2 * i, static_cast<uint16_t>(1000 * i + 1));
        }
    }
    const Read a = readBytes(msb.data);
    const Read b = readBytes(lsb.data);
    EXPECT_EQ(MSB, a.info.video[0].info.layout.endian);
    EXPECT_EQ(LSB, b.info.video[0].info.layout.endian);
    EXPECT_EQ(Image::Type::RGB_U16, a.image->getType());
    EXPECT_EQ(a.info.tags, b.info.tags);
    EXPECT_EQ("1 2 3 4", a.info.tags.getTag("Source Border"));
    EXPECT_EQ("7", a.info.tags.getTag("Film Frame"));
    EXPECT_EQ(Core::Time::Speed(25, 1), a.info.video[0].speed);
    for (size_t i = 0; i < 12; ++i)
    {
        uint16_t va = 0;
        uint16_t vb = 0;
        // Copying avoids reading a uint16_t through a byte pointer that need not be aligned for
        // it.
        std::memcpy(&va, a.image->getData() + 2 * i, 2);
        std::memcpy(&vb, b.image->getData() + 2 * i, 2);
        EXPECT_EQ(1000 * i + 1, va);
        EXPECT_EQ(va, vb);
    }
}

// Bit 0 of the orientation mirrors x and bit 1 mirrors y, so 3 does both. 4 sets neither bit and
// is read without a mirror.
TEST(DPX, Orientation)
{
    // Unlike Cineon, 1 mirrors x.
    const std::pair<uint16_t, Image::Mirror> cases[] = {{0, Image::Mirror(false, false)},
                                                        {1, Image::Mirror(true, false)},
                                                        {2, Image::Mirror(false, true)},
                                                        {3, Image::Mirror(true, true)},
                                                        {4, Image::Mirror(false, false)}};
    for (const auto& c : cases)
    {
        Bytes b = dpxFile(MSB);
        b.put16(768, c.first);
        EXPECT_EQ(c.second, readBytes(b.data).info.video[0].info.layout.mirror) << c.first;
    }
}

// One pixel layout as the element header states it, with the image that the reader should make of
// it. Refused rows leave the alignment at 0, which is not looked at because the test returns
// before that check.
struct DPXElement
{
    const char* name;
    uint8_t descriptor;
    uint8_t bitDepth;
    uint16_t packing;
    Image::Type type; //!< None: refused.
    int alignment;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DPXElement. Failures then show the name instead of raw bytes.
inline void PrintTo(const DPXElement& value, std::ostream* out)
{
    *out << value.name;
}

class DPXElements : public ::testing::TestWithParam<DPXElement>
{
};

TEST_P(DPXElements, Type)
{
    const DPXElement& c = GetParam();
    // Three pixels per row make padding visible: 8-bit RGB needs 9 bytes and is padded to 12,
    // while a width of 4 would fill 12 bytes without any.
    Bytes b = dpxFile(MSB, c.descriptor, c.bitDepth, c.packing, 3, 2);
    if (Image::Type::None == c.type)
    {
        EXPECT_EQ("t.dpx: error_unsupported_file", errorOf([&b] { readBytes(b.data); }));
        return;
    }
    const Read r = readBytes(b.data);
    EXPECT_EQ(c.type, r.image->getType());
    EXPECT_EQ(c.alignment, r.image->getLayout().alignment);
}

// The fixtures end every row on a 32-bit boundary, as most writers do; a file
// that holds only the unpadded rows is read with rows of one byte alignment.
TEST(DPXRows, UnpaddedRowsAreReadUnpadded)
{
    Bytes b = dpxFile(MSB, 50, 8, 0, 3, 2);
    // Two rows of 9 bytes without padding end at 2066, whereas padded rows of 12 would end at
    // 2072. The header is the same for both, so the file size has to tell them apart.
    b.data.resize(2048 + 3 * 3 * 2);
    const Read r = readBytes(b.data);
    EXPECT_EQ(1, r.image->getLayout().alignment);
    EXPECT_EQ(0, memcmp(r.image->getData(), b.data.data() + 2048, 9));
    // The second row follows at byte 9 and not at byte 12.
    EXPECT_EQ(0, memcmp(r.image->getData(1), b.data.data() + 2048 + 9, 9));
}

// The alignment is 1 where three pixels already fill whole 32-bit words, such as 3 x 4 = 12 bytes
// for RGBA8, and 4 where padding is needed, such as 3 bytes for L8. RGB_U10 expects 4 although its
// rows are 12 bytes. In this table packing 0 is accepted for 8, 16 and 32 bits, packing 1 for
// 10-bit RGB and for 16 bits, and packing 2 is refused.
INSTANTIATE_TEST_SUITE_P(
    DPX, DPXElements,
    ::testing::Values(DPXElement{"RGB8", 50, 8, 0, Image::Type::RGB_U8, 4},
                      DPXElement{"RGB16", 50, 16, 0, Image::Type::RGB_U16, 4},
                      DPXElement{"RGB32", 50, 32, 0, Image::Type::RGB_U32, 1},
                      DPXElement{"RGBA8", 51, 8, 0, Image::Type::RGBA_U8, 1},
                      DPXElement{"RGBA16", 51, 16, 0, Image::Type::RGBA_U16, 1},
                      DPXElement{"L8", 6, 8, 0, Image::Type::L_U8, 4},
                      DPXElement{"L32", 6, 32, 0, Image::Type::L_U32, 1},
                      DPXElement{"RGB10FilledA", 50, 10, 1, Image::Type::RGB_U10, 4},
                      DPXElement{"RGB16Filled", 50, 16, 1, Image::Type::RGB_U16, 4},
                      DPXElement{"RGBA16Filled", 51, 16, 1, Image::Type::RGBA_U16, 1},
                      DPXElement{"L16Filled", 6, 16, 1, Image::Type::L_U16, 4},
                      DPXElement{"RGB10BitPackedRefused", 50, 10, 0, Image::Type::None, 0},
                      DPXElement{"RGB12Refused", 50, 12, 0, Image::Type::None, 0},
                      DPXElement{"RGB8FilledRefused", 50, 8, 1, Image::Type::None, 0},
                      DPXElement{"RGBA10FilledRefused", 51, 10, 1, Image::Type::None, 0},
                      DPXElement{"FilledMethodBRefused", 50, 10, 2, Image::Type::None, 0},
                      DPXElement{"YCbCrRefused", 100, 8, 0, Image::Type::None, 0}),
    CaseName());

using DPXBad = BadEdit;
using DPXHeaderCheck = BadEditTest;

// Every row starts from the same valid big-endian file, applies its edit and names the error text
// to expect.
TEST_P(DPXHeaderCheck, Result)
{
    expectResult(dpxFile(MSB), readBytes);
}

// An empty text means that the read has to succeed. Where an edit breaks several rules, the
// expected text also fixes which check comes first, as the error names just one of them.
INSTANTIATE_TEST_SUITE_P(
    DPX, DPXHeaderCheck,
    ::testing::Values(
        DPXBad{"Valid", [](Bytes&) {}, ""},
        DPXBad{"Empty", [](Bytes& b) { b.data.clear(); }, "t.dpx: Cannot read. The file ends early."},
        DPXBad{"TruncatedInFileSection", [](Bytes& b) { b.data.resize(700); },
               "t.dpx: Cannot read. The file ends early."},
        DPXBad{"TruncatedInTelevisionSection", [](Bytes& b) { b.data.resize(2000); },
               "t.dpx: Cannot read. The file ends early."},
        DPXBad{"BadMagic", [](Bytes& b) { b.putText(0, "SDPY"); }, "t.dpx: error_bad_magic_number"},
        DPXBad{"TwoElements", [](Bytes& b) { b.put16(770, 2); }, "t.dpx: error_unsupported_file"},
        DPXBad{"NoElements", [](Bytes& b) { b.put16(770, 0); }, "t.dpx: error_unsupported_file"},
        DPXBad{"WidthAbove16Bits", [](Bytes& b) { b.put32(772, 65536); }, "t.dpx: error_unsupported_file"},
        DPXBad{"HeightAllOnes", [](Bytes& b) { b.put32(776, 0xFFFFFFFF); }, "t.dpx: error_unsupported_file"},
        DPXBad{"ZeroWidth", [](Bytes& b) { b.put32(772, 0); }, "t.dpx: error_unsupported_file"},
        DPXBad{"ZeroHeight", [](Bytes& b) { b.put32(776, 0); }, "t.dpx: error_unsupported_file"},
        DPXBad{"OffsetOneInsideHeader", [](Bytes& b) { b.put32(4, 1); }, "t.dpx: error_unsupported_file"},
        DPXBad{"OffsetInLastHeaderByte", [](Bytes& b) { b.put32(4, 2047); }, "t.dpx: error_unsupported_file"},
        DPXBad{"OffsetInsideDeclaredIndustryHeader",
               [](Bytes& b)
               {
                   // The headers now claim to end at 1664 + 384 = 2048, so pixels at 1664 would
                   // overlap them. With an industry size of 0 the same offset is accepted.
                   b.put32(28, 384);
                   b.put32(4, 1664);
               },
               "t.dpx: error_unsupported_file"},
        DPXBad{"OffsetInsideGenericHeaderWithoutIndustryHeader",
               [](Bytes& b)
               {
                   // Without an industry header the headers end at 1664, so 1600 still lies inside
                   // them.
                   b.put32(28, 0);
                   b.put32(4, 1600);
               },
               "t.dpx: error_unsupported_file"},
        DPXBad{"PixelsOneByteShort", [](Bytes& b) { b.data.pop_back(); }, "t.dpx: error_incomplete_file"},
        DPXBad{"HugeImageInSmallFile",
               [](Bytes& b)
               {
                   // 65535 is the largest side that fits 16 bits, so the size itself is accepted
                   // and the missing pixels are reported. The product is 4294836225 pixels, and at
                   // two or more bytes per pixel the byte count no longer fits 32 bits.
                   b.put32(772, 65535);
                   b.put32(776, 65535);
               },
               "t.dpx: error_incomplete_file"},
        DPXBad{"OffsetPastEnd", [](Bytes& b) { b.put32(4, 0xFFFFFFFF); }, "t.dpx: error_incomplete_file"},
        DPXBad{"OffsetLeavesTooFewPixels", [](Bytes& b) { b.put32(4, 2049); },
               "t.dpx: error_incomplete_file"},
        DPXBad{"OffsetZeroMeansAfterHeader", [](Bytes& b) { b.put32(4, 0); }, ""},
        DPXBad{"Encoded", [](Bytes& b) { b.put16(780 + 26, 1); }, "t.dpx: error_unsupported_file"},
        DPXBad{"EncodedAndShort",
               [](Bytes& b)
               {
                   // Encoding alone is refused as unsupported, but when bytes are missing too, the
                   // incomplete file is what gets reported.
                   b.put16(780 + 26, 1);
                   b.data.pop_back();
               },
               "t.dpx: error_incomplete_file"},
        DPXBad{"LinePadding", [](Bytes& b) { b.put32(780 + 32, 4); }, "t.dpx: error_unsupported_file"},
        DPXBad{"LinePaddingUndefined", [](Bytes& b) { b.put32(780 + 32, 0xFFFFFFFF); }, ""}),
    CaseName());

// A tag that its field cannot hold fails the write, naming the tag and its text: no
// number, or one outside the field's range, which would otherwise wrap.
TEST(DPX, BadTagValuesNameTheTagAndTheValue)
{
    TempDir dir;
    const std::string fileName = dir.file("bad.dpx");
    // Apart from the last row, a text field that accepts an empty value, these break a rule of
    // their field: the number of parts, the digits available, the range or the number syntax.
    // Wrapped, 4294967296 would be stored as 0, 300 as 44 in one byte and 70000 as 4464 in 16
    // bits.
    const std::pair<const char*, const char*> cases[] = {{"Keycode", "1:2:3"},
                                                         {"Keycode", "100:2:123456:7890:3"},
                                                         {"Keycode", "1:2:1234567:7890:3"},
                                                         {"Keycode", "1:2:-3:7890:3"},
                                                         {"Timecode", "1:2:3:4:5"},
                                                         {"Timecode", "01:02:03:100"},
                                                         {"Timecode", "01:02:x:00"},
                                                         {"Film Frame", "x"},
                                                         {"Film Frame", "4294967296"},
                                                         {"Film Frame", "-1"},
                                                         {"TV Gamma", "gamma"},
                                                         {"TV Gamma", "2,2"},
                                                         {"TV Frame Rate", "inf"},
                                                         {"TV Interlace", "300"},
                                                         {"TV Interlace", "1.5"},
                                                         {"Source Border", "1 2 3 70000"},
                                                         {"Source Border", "1 2 3 4 5"},
                                                         {"Source Input Device", ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " = " + c.second);
        // Holds the message of the failed write, or stays empty when the write succeeds.
        const std::string error =
            tagWriteError(IO::DPX::writeFile, IO::DPX::Options(), fileName, c.first, c.second);
        // One side is made a std::string because comparing two char pointers would compare
        // addresses.
        if (std::string("Source Input Device") == c.first)
            EXPECT_EQ("", error); // Text fields take any text.
        else
            EXPECT_EQ(fileName + ": error_tag_value " + c.first + ": \"" + c.second + "\"", error);
    }
    // The largest values of the fields are written.
    auto image = makeU10(1, 1, MSB);
    Tags tags;
    // 255 and 4294967295 have all bits set, the same pattern as a field without a value. The
    // checks below therefore look at the bytes of the file and not at tags read back.
    tags.setTag("TV Interlace", "255");
    tags.setTag("Film Frame", "4294967295");
    tags.setTag("Keycode", "99:99:999999:9999:99");
    image->setTags(tags);
    const auto b = writeDPX(*image, IO::DPX::Options(), IO::Cineon::ColorProfile::Raw);
    EXPECT_EQ(255, b[1928]);
    EXPECT_EQ(0xFFFFFFFFU, get32(b, 1712));
    // All 2 + 2 + 2 + 6 + 4 places hold a digit, so no NUL is left between the parts.
    EXPECT_EQ(std::string(16, '9'), getText(b, 1664, 16));
}

// ImageMagick writes UTF-8 text as it is given; the reader keeps it.
TEST(DPX, ReadsUTF8TextOfOtherPrograms)
{
    ZYL_REQUIRE_TOOL("convert");
    TempDir dir;
    const std::string fileName = dir.file("utf8.dpx");
    // A hex escape takes in every hex digit that follows it. In these texts a space, another
    // escape or a letter such as r comes next and ends it.
    const std::string creator = "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC";
    const std::string copyright = "\xC2\xA9 \xC3\x86r\xC3\xB8";
    const std::string project = "Projekt \xC3\xA4";
    // The values contain spaces and stand in single quotes for the shell, so none of them may
    // contain a single quote itself.
    ASSERT_TRUE(runTool("convert -size 4x2 xc:red -set dpx:file.creator '" + creator +
                        "' -set dpx:file.copyright '" + copyright + "' -set dpx:file.project '" + project +
                        "' -depth 10 '" + fileName + "'"));
    const Read r = readBytes(readFile(fileName));
    EXPECT_EQ(creator, r.info.tags.getTag("Creator"));
    EXPECT_EQ(copyright, r.info.tags.getTag("Copyright"));
    EXPECT_EQ(project, r.info.tags.getTag("Project"));
}

// A text longer than its field is cut before the character that would not fit whole, so
// that what is read back is the start of what was written.
TEST(DPX, LongUTF8TextIsCutBetweenCharacters)
{
    auto image = makeU10(1, 1, MSB);
    Tags tags;
    // 99 + 2 bytes are one too many for the field of 100. A cut at byte 100 would leave the first
    // half of the last character, which is not valid UTF-8.
    tags.setTag("Creator", std::string(99, 'a') + "\xC3\xA9");
    image->setTags(tags);
    const auto b = writeDPX(*image, IO::DPX::Options(), IO::Cineon::ColorProfile::Raw);
    // The byte that stays free becomes NUL, so this text ends with a terminator, unlike one that
    // fills the field.
    EXPECT_EQ(std::string(99, 'a') + std::string(1, '\0'), getText(b, 160, 100));
    EXPECT_EQ(std::string(99, 'a'), readBytes(b).info.tags.getTag("Creator"));
}

// Files that ffmpeg writes, compared value by value with ffmpeg's own decode.
// ffmpeg stores no industry header and starts the pixels right after the generic
// header, so a small file ends before the industry header would.
struct DPXTool
{
    const char* name;
    const char* pixelFormat;  //!< What ffmpeg writes.
    const char* decodeFormat; //!< What ffmpeg decodes it to for the comparison.
    // The image type the reader has to return. Its bit depth must be that of decodeFormat, or the
    // samples could not be compared.
    Image::Type type;
    uint16_t w;
    uint16_t h;
};

inline void PrintTo(const DPXTool& value, std::ostream* out)
{
    *out << value.name;
}

class DPXFromFFmpeg : public ::testing::TestWithParam<DPXTool>
{
};

TEST_P(DPXFromFFmpeg, ValuesMatchFFmpeg)
{
    ZYL_REQUIRE_TOOL("ffmpeg");
    const DPXTool& c = GetParam();
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    // The case name keeps the DPX files apart, while source.rgb is written anew for each case.
    const std::string fileName = tempPath(std::string("ffmpeg") + c.name + ".dpx");
    const std::string source = tempPath("source.rgb");
    // Raw samples carry no header, so the size and the rgb48be format given to ffmpeg have to
    // match what gradient makes.
    writeFile(source, gradient(c.w, c.h));
    ASSERT_TRUE(runTool("ffmpeg -v error -y -f rawvideo -pix_fmt rgb48be -s " + size + " -i '" + source +
                        "' -frames:v 1 -pix_fmt " + c.pixelFormat + " '" + fileName + "'"));
    const Read r = readBytes(readFile(fileName));
    // A wrong type or size ends the test here, because comparing the samples would then say
    // nothing useful.
    ASSERT_EQ(c.type, r.image->getType());
    ASSERT_EQ(Image::Size(c.w, c.h), r.image->getSize());
    // ffmpeg decodes to little-endian formats even where the file is big-endian, so this compares
    // sample values and not the bytes in the file.
    EXPECT_EQ(readFFmpeg(fileName, c.decodeFormat), samplesOf(*r.image));
    // Without an industry header the places of these fields hold pixels or lie past the end. 8 x 8
    // pixels of RGB8, for example, end at 1664 + 192 = 1856, before the timecode at 1920.
    for (const auto* tag : {"Timecode", "TV Interlace", "TV Frame Rate", "Film Frame Rate", "Keycode"})
    {
        EXPECT_FALSE(r.info.tags.hasTag(tag)) << tag;
    }
    EXPECT_EQ(Core::Time::Speed(), r.info.video[0].speed);
}

// A width of 5 gives RGB8 rows of 15 bytes and RGB16 rows of 30, neither a multiple of 4, so these
// cases also test where each row ends. The 8 x 8 cases have rows that fill whole 32-bit words.
INSTANTIATE_TEST_SUITE_P(
    DPX, DPXFromFFmpeg,
    ::testing::Values(DPXTool{"RGB8", "rgb24", "rgb24", Image::Type::RGB_U8, 8, 8},
                      DPXTool{"RGB8OddWidth", "rgb24", "rgb24", Image::Type::RGB_U8, 5, 3},
                      DPXTool{"RGBA8", "rgba", "rgba", Image::Type::RGBA_U8, 8, 8},
                      DPXTool{"Grey8", "gray", "gray", Image::Type::L_U8, 8, 8},
                      DPXTool{"RGB10BigEndian", "gbrp10be", "gbrp10le", Image::Type::RGB_U10, 8, 8},
                      DPXTool{"RGB10LittleEndian", "gbrp10le", "gbrp10le", Image::Type::RGB_U10, 5, 3},
                      DPXTool{"RGB16BigEndian", "rgb48be", "rgb48le", Image::Type::RGB_U16, 8, 8},
                      DPXTool{"RGB16LittleEndian", "rgb48le", "rgb48le", Image::Type::RGB_U16, 5, 3},
                      DPXTool{"Grey16", "gray16be", "gray16le", Image::Type::L_U16, 8, 8},
                      DPXTool{"RGBA16", "rgba64be", "rgba64le", Image::Type::RGBA_U16, 8, 8}),
    CaseName());
