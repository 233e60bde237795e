/*
 * Builds RLA files in memory and checks what the reader makes of them. A Header holds the fields a
 * test varies, and rla() turns it and lists of channel chunks into bytes that parse decodes
 * through readHeader and readImage. The tests compare pixels and sample types, then the text with
 * which damaged or unsupported files are refused. The last two tests use the plugin with files on
 * disk and pictures made by oiiotool.
 */
#include "FormatTools.h"

#include <zylAV/IO/RLA/RLARead.h>

#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
typedef std::vector<uint8_t> Data;

struct Header
{
    // The bounds are inclusive, so these zeros describe a picture of one pixel.
    int16_t left = 0;
    int16_t right = 0;
    int16_t bottom = 0;
    int16_t top = 0;
    int16_t storageType = 0;
    int16_t channelCount = 3;
    int16_t matteCount = 0;
    int16_t channelBits = 8;
    int16_t matteType = 0;
    int16_t matteBits = 8;
    int16_t field = 0;
};

// The window starts at 10, 20 instead of 0, so a reader that took right or top for the size would
// fail. The matte gets the type and bits of the channels, because a file where they differ is
// refused.
Header header(uint16_t w, uint16_t h, int16_t channels, int16_t mattes, int16_t bits, int16_t storageType = 0)
{
    Header out;
    out.left = 10;
    // A width of 2 gives 10 to 11. Widths above 32758 do not fit and wrap, so a caller that wants
    // one sets left and right itself.
    out.right = static_cast<int16_t>(10 + w - 1);
    out.bottom = 20;
    out.top = static_cast<int16_t>(20 + h - 1);
    out.storageType = storageType;
    out.matteType = storageType;
    out.channelCount = channels;
    out.matteCount = mattes;
    out.channelBits = bits;
    out.matteBits = bits;
    return out;
}

//! The header, the offset table and the scanlines, each a list of channel
//! chunks. The scanlines are stored top row first, so that the table, not
//! the order in the file, decides which row is which.
Data rla(const Header& h, const std::vector<std::vector<Data>>& rows)
{
    Bytes b(740);
    // Sixteen-bit fields from offset 0 on: left lands at 8, storageType at 18 and matteCount at
    // 22. The first four stay 0.
    const int16_t fields[] = {
        0, 0, 0, 0, h.left, h.right, h.bottom, h.top, 0, h.storageType, h.channelCount, h.matteCount};
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
        b.put16(i * 2, static_cast<uint16_t>(fields[i]));
    b.put16(612, static_cast<uint16_t>(h.field));
    b.put16(658, static_cast<uint16_t>(h.channelBits));
    b.put16(660, static_cast<uint16_t>(h.matteType));
    b.put16(662, static_cast<uint16_t>(h.matteBits));
    // Some text in the header, so that the empty tags expected in ColourAndMatteBecomeRGBA mean
    // something.
    b.putText(28, "no text is read");
    // The scanlines follow a table of one 32-bit offset per row: with two rows they start at 748.
    size_t pos = 740 + rows.size() * 4;
    std::vector<size_t> offsets(rows.size());
    Data scanlines;
    // Counts down from the last row to 0; testing before the decrement keeps the unsigned index
    // from wrapping.
    for (size_t y = rows.size(); y-- > 0;)
    {
        // Offsets count from the start of the file, not from the end of the table.
        offsets[y] = pos + scanlines.size();
        for (const auto& chunk : rows[y])
        {
            // Each chunk has its size before it, high byte first: 300 bytes give 0x01, 0x2C. The
            // size has 16 bits, so a chunk must stay below 65536 bytes.
            scanlines.push_back(static_cast<uint8_t>(chunk.size() >> 8));
            scanlines.push_back(static_cast<uint8_t>(chunk.size()));
            scanlines.insert(scanlines.end(), chunk.begin(), chunk.end());
        }
    }
    for (size_t y = 0; y < rows.size(); ++y)
        b.put32(740 + y * 4, static_cast<uint32_t>(offsets[y]));
    b.data.insert(b.data.end(), scanlines.begin(), scanlines.end());
    return b.data;
}

Data cat(const std::vector<Data>& parts)
{
    Data out;
    for (const auto& i : parts)
        out.insert(out.end(), i.begin(), i.end());
    return out;
}

//! One literal run of the bytes (1 to 128 of them).
Data literal(const Data& bytes)
{
    // The count is stored negative: {1, 2} becomes 0xFE, 1, 2. With 129 bytes it would be 0x7F,
    // and with none 0, which both read as a repeat. A repeat stores one less than its length, so
    // {0x01, 9} stands for 9, 9.
    return cat({Data(1, static_cast<uint8_t>(-static_cast<int>(bytes.size()))), bytes});
}

// No run counts here: the chunk of a 32-bit float channel is its values alone, so two pixels take
// 8 bytes.
Data floats(const std::vector<float>& values)
{
    Bytes b;
    for (size_t i = 0; i < values.size(); ++i)
        b.putFloat(i * 4, values[i]);
    return b.data;
}

using Parsed = Decoded;

// The name given here is the one that fileName and the refusal messages of RLARefuses are compared
// with.
const SourceDecoder parse("t.rla", IO::RLA::readHeader, IO::RLA::readImage);

const Image::Layout layout(Image::Mirror(false, true));
} // namespace

TEST(RLA, ColourAndMatteBecomeRGBA)
{
    // The file holds one plane per channel and the image interleaves them: the first values of the
    // first row, 1, 3, 5 and the matte's 255, make the first pixel. The last matte is two repeats
    // of length one, 0 and then 1.
    const Parsed p = parse(
        rla(header(2, 2, 3, 1, 8), {{literal({1, 2}), literal({3, 4}), literal({5, 6}), {0x01, 255}},
                                    {literal({7, 8}), {0x01, 9}, literal({10, 11}), {0x00, 0, 0x00, 1}}}));
    // Asserted, not expected, as video[0] is used below.
    ASSERT_EQ(1U, p.info.video.size());
    EXPECT_EQ("t.rla", p.info.fileName);
    EXPECT_TRUE(p.info.tags.isEmpty());
    EXPECT_EQ(Image::Info(2, 2, Image::Type::RGBA_U8, layout), p.info.video[0].info);
    EXPECT_EQ(p.info.video[0].info, p.image->getInfo());
    EXPECT_EQ("RLA", p.image->getPluginName());
    // Row 0 is the scanline of the first table entry, the bottom of the picture.
    EXPECT_EQ(Data({1, 3, 5, 255, 2, 4, 6, 255, 7, 9, 10, 0, 8, 9, 11, 1}), pixelsOf(*p.image));
}

TEST(RLA, SampleTypes)
{
    // Sixteen-bit samples, most significant plane first, end up little-endian.
    const Parsed u16 = parse(rla(header(1, 1, 1, 0, 16), {{{0x00, 0x01, 0x00, 0x02}}}));
    // Two runs of one byte each: the high plane is 0x01 and the low plane 0x02, which make 0x0102.
    EXPECT_EQ(Image::Type::L_U16, u16.image->getType());
    EXPECT_EQ(std::vector<uint16_t>({0x0102}), valuesOf<uint16_t>(*u16.image));

    const Parsed la16 =
        parse(rla(header(2, 1, 1, 1, 16),
                  {{cat({literal({0x12, 0x56}), literal({0x34, 0x78})}), {0x01, 0xAB, 0x01, 0xCD}}}));
    // The high plane 0x12, 0x56 and the low plane 0x34, 0x78 pair up by pixel into 0x1234 and
    // 0x5678. The matte repeats 0xAB and 0xCD over both pixels.
    EXPECT_EQ(Image::Type::LA_U16, la16.image->getType());
    EXPECT_EQ(std::vector<uint16_t>({0x1234, 0xABCD, 0x5678, 0xABCD}), valuesOf<uint16_t>(*la16.image));

    // Raw big-endian floats, stored in host order.
    const Parsed f32 = parse(rla(header(2, 1, 3, 0, 32, 3),
                                 {{floats({0.5F, -2.F}), floats({1.F, 3.25F}), floats({1e-6F, 1e6F})}}));
    EXPECT_EQ(Image::Info(2, 1, Image::Type::RGB_F32, layout), f32.image->getInfo());
    EXPECT_EQ(std::vector<float>({0.5F, 1.F, 1e-6F, -2.F, 3.25F, 1e6F}), valuesOf<float>(*f32.image));

    // Storage type 3 with 16 bits means half floats. Unlike the 32-bit ones they are run-coded in
    // byte planes: 0x3C and 0x00 make 0x3C00, which is 1, and 0xC000 is -2.
    const Parsed f16 =
        parse(rla(header(1, 1, 1, 1, 16, 3), {{{0x00, 0x3C, 0x00, 0x00}, {0x00, 0xC0, 0x00, 0x00}}}));
    EXPECT_EQ(Image::Type::LA_F16, f16.image->getType());
    EXPECT_EQ(std::vector<uint16_t>({0x3C00, 0xC000}), valuesOf<uint16_t>(*f16.image));

    // Ten-bit RGB is packed into one word per pixel; larger values are clamped.
    const Parsed u10 =
        parse(rla(header(1, 1, 3, 0, 10),
                  {{{0x00, 0x03, 0x00, 0xFF}, {0x00, 0x00, 0x00, 0x01}, {0x00, 0x7F, 0x00, 0xFF}}}));
    EXPECT_EQ(Image::Type::RGB_U10, u10.image->getType());
    // The inputs are 0x03FF, 0x0001 and 0x7FFF; the last is clamped to 1023. Red sits in the top
    // ten bits and the lowest two stay 0.
    EXPECT_EQ(std::vector<uint32_t>({(1023U << 22) | (1U << 12) | (1023U << 2)}),
              valuesOf<uint32_t>(*u10.image));
}

TEST(RLA, RunsPastTheirPlaneAreCut)
{
    // The repeat of 6 fills the first plane; the second plane follows it at once.
    const Parsed p = parse(rla(header(2, 1, 1, 0, 16), {{{0x05, 0x11, 0x00, 0x22, 0x00, 0x33}}}));
    // Two of the six repeats of 0x11 fit the high plane and the rest are dropped. If they ran on
    // into the low plane, the values would be 0x1111.
    EXPECT_EQ(std::vector<uint16_t>({0x1122, 0x1133}), valuesOf<uint16_t>(*p.image));
    // Bytes after the planes are not read.
    const Parsed q = parse(rla(header(2, 1, 1, 0, 8), {{{0xFE, 1, 2, 3, 4}}}));
    // 0xFE takes two literal bytes, which fill the plane; 3 and 4 are left over.
    EXPECT_EQ(Data({1, 2}), pixelsOf(*q.image));
}

using RLABad = BadFile;
using RLARefuses = BadFileTest;

TEST_P(RLARefuses, WithText)
{
    expectRefused(parse);
}

namespace
{
//! A good one-pixel grey file with one header field changed.
Data changed(const std::function<void(Header&)>& change)
{
    // The matte's type and bits are compared with the channels' even with no matte present. So a
    // case about a sample format changes both, or the mismatch would be refused instead.
    Header h = header(1, 1, 1, 0, 8);
    change(h);
    return rla(h, {{{0x00, 7}, {0x00, 8}}});
}
} // namespace

// The cases go by message: header values that are not supported, then tables, offsets and chunks
// that reach past the end of the file, then chunks whose contents do not fill their planes. The
// messages hold untranslated text ids here, as no context is involved.
INSTANTIATE_TEST_SUITE_P(
    RLA, RLARefuses,
    ::testing::Values(
        RLABad{"TwoMattes", changed([](Header& h) { h.matteCount = 2; }), "t.rla: error_file_not_supported"},
        RLABad{"MatteTypeDiffers", changed([](Header& h) { h.matteType = 3; }),
               "t.rla: error_file_not_supported"},
        RLABad{"MatteBitsDiffer", changed([](Header& h) { h.matteBits = 16; }),
               "t.rla: error_file_not_supported"},
        RLABad{"FieldRendered", changed([](Header& h) { h.field = 1; }), "t.rla: error_file_not_supported"},
        RLABad{"Integer32Bit", changed([](Header& h) { h.channelBits = h.matteBits = 32; }),
               "t.rla: error_file_not_supported"},
        RLABad{"Float8Bit", changed([](Header& h) { h.storageType = h.matteType = 3; }),
               "t.rla: error_file_not_supported"},
        RLABad{"Grey10Bit", changed([](Header& h) { h.channelBits = h.matteBits = 10; }),
               "t.rla: error_file_not_supported"},
        RLABad{"FiveChannels", changed([](Header& h) { h.channelCount = 4, h.matteCount = 1; }),
               "t.rla: error_file_not_supported"},
        RLABad{"NoChannels", changed([](Header& h) { h.channelCount = 0; }),
               "t.rla: error_file_not_supported"},
        RLABad{"NoWidth", changed([](Header& h) { h.right = h.left - 1; }),
               "t.rla: error_file_not_supported"},
        RLABad{"NoHeight", changed([](Header& h) { h.top = h.bottom - 1; }),
               "t.rla: error_file_not_supported"},
        RLABad{"NegativeHeight", changed([](Header& h) { h.top = -30000, h.bottom = 30000; }),
               "t.rla: error_file_not_supported"},
        RLABad{"WidthAbove16Bits", changed([](Header& h) { h.left = -32768, h.right = 32767; }),
               "t.rla: error_file_not_supported"},
        RLABad{"HugeImageInFewBytes",
               []
               {
                   // From -32768 to 32766 is a width of 65535, one less than in WidthAbove16Bits,
                   // so it is not the width that is refused. Two rows of RGBA floats would need
                   // about 2 MB, and the file has 748 bytes.
                   Header h = header(65535, 2, 3, 1, 32, 3);
                   h.left = -32768;
                   h.right = 32766;
                   return rla(h, {{}, {}});
               }(),
               "t.rla: error_file_not_supported"},
        RLABad{"HeaderCut", Data(739), "t.rla: Cannot read. The file ends early."},
        RLABad{"OffsetTableCut",
               []
               {
                   // Two rows need a table of 8 bytes, and this leaves 7. No rows are passed, so
                   // rla() writes the 740 bytes of the header alone.
                   Data b = rla(header(1, 2, 1, 0, 8), {});
                   b.resize(740 + 7);
                   return b;
               }(),
               "t.rla: Cannot read. The file ends early."},
        RLABad{"NegativeOffset",
               []
               {
                   Data b = changed([](Header&) {});
                   // The high byte of the only table entry: 744 becomes 0x800002E8, negative as a
                   // signed number.
                   b[740] = 0x80;
                   return b;
               }(),
               "t.rla: Cannot read. The file ends early."},
        RLABad{"OffsetPastTheEnd",
               []
               {
                   Data b = changed([](Header&) {});
                   // The second byte gives 0x007F02E8: positive, but more than eight million bytes
                   // into a tiny file.
                   b[741] = 0x7F;
                   return b;
               }(),
               "t.rla: Cannot read. The file ends early."},
        RLABad{"ChunkPastTheEnd",
               []
               {
                   Data b = rla(header(1, 1, 1, 0, 8), {{{0x00, 7}}});
                   // The chunk still claims two bytes, and one is left.
                   b.pop_back();
                   return b;
               }(),
               "t.rla: Cannot read. The file ends early."},
        RLABad{"NegativeChunkSize",
               []
               {
                   Data b = rla(header(1, 1, 1, 0, 8), {{{0x00, 7}}});
                   // The first byte after the table is the high byte of the chunk's size: 2
                   // becomes 0xFF02, which is -254 when signed. The chunk is refused as bad data,
                   // not as a file that ends early.
                   b[744] = 0xFF;
                   return b;
               }(),
               "t.rla: error_read_scanline"},
        RLABad{"EmptyChunk", rla(header(1, 1, 1, 0, 8), {{{}}}), "t.rla: error_read_scanline"},
        RLABad{"RepeatValueMissing", rla(header(2, 1, 1, 0, 8), {{{0x01}}}), "t.rla: error_read_scanline"},
        RLABad{"LiteralPastTheChunk", rla(header(2, 1, 1, 0, 8), {{{0xFE, 1}}}),
               "t.rla: error_read_scanline"},
        RLABad{"SecondPlaneMissing", rla(header(1, 1, 1, 0, 16), {{{0x00, 1}}}),
               "t.rla: error_read_scanline"},
        RLABad{"FloatsTooFew", rla(header(2, 1, 1, 0, 32, 3), {{floats({1.F})}}),
               "t.rla: error_read_scanline"}),
    CaseName());

class RLAPlugin : public Test::IOContextTest
{
};

TEST_F(RLAPlugin, ReadsFilesWithTranslatedErrors)
{
    // The good file ends in .rpf and the bad one in .rla, so both extensions pass through the
    // plugin.
    const std::string good = tempPath("plugin.rpf");
    writeFile(good, rla(header(2, 1, 1, 0, 8), {{{0x01, 9}}}));
    const auto read = readThroughPlugin<IO::RLA::Plugin>(context, good);
    ASSERT_EQ("", read.error);
    EXPECT_EQ(good, read.info.fileName);
    ASSERT_EQ(1U, read.info.video.size());
    EXPECT_EQ(Image::Type::L_U8, read.info.video[0].info.type);
    ASSERT_TRUE(read.image);
    EXPECT_EQ("RLA", read.image->getPluginName());
    EXPECT_EQ(Data({9, 9}), pixelsOf(*read.image));

    const std::string bad = tempPath("plugin-bad.rla");
    writeFile(bad, changed([](Header& h) { h.field = 1; }));
    // Through the plugin the message starts with the full path and carries the translated text,
    // where parse leaves the id.
    EXPECT_EQ(bad + ": " + text("error_file_not_supported"),
              readThroughPlugin<IO::RLA::Plugin>(context, bad).error);
}

TEST(RLA, ReadsOpenImageIOFiles)
{
    // The test needs oiiotool to write its pictures.
    ZYL_REQUIRE_TOOL("oiiotool");
    // oiiotool stores 32-bit floats with storage type 4 in the byte order of the
    // machine that wrote them, which the file does not record: they are refused.
    const OIIOPatternCase cases[] = {
        {"grey.rla", 1, "uint8", Image::Type::L_U8, ""},
        {"greymatte.rla", 2, "uint8", Image::Type::LA_U8, ""},
        {"rgb.rla", 3, "uint8", Image::Type::RGB_U8, ""},
        {"rgbmatte.rla", 4, "uint8", Image::Type::RGBA_U8, ""},
        {"rgb16.rla", 3, "uint16", Image::Type::RGB_U16, ""},
        {"rgbmatte16.rla", 4, "uint16", Image::Type::RGBA_U16, ""},
        {"float.rla", 3, "float", Image::Type::None, "error_file_not_supported"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each file goes through parse, so errors start with "t.rla" whatever the case is called.
        // The pattern is 37 by 5, so swapped sides would show.
        const OurRead r = readOIIOFile(c.name, oiioPattern(37, 5, c.channels) + " -d " + c.dataType,
                                       [](const auto& bytes) { return parse(bytes).image; });
        // A case with an error has no picture to look at, so it ends before r.image is used.
        if (!c.error.empty())
        {
            EXPECT_EQ("t.rla: " + c.error, r.error);
            continue;
        }
        // Stops the whole test if reading failed, as r.image is used next; the trace above names
        // the case.
        ASSERT_EQ("", r.error);
        EXPECT_EQ(Image::Info(37, 5, c.type, layout), r.image->getInfo());
    }
}
