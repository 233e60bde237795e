/*
 * Tests the SGI image reader with files built byte by byte, with files from outside tools, and
 * through the plugin. sgi() makes a header plus data, and sgiRLE() puts row tables and packets
 * behind such a header. The result goes through parse, which runs the reader's header and image
 * functions and names the file t.sgi in errors. Good files are compared as interleaved pixels with
 * the bottom row first, bad ones by their exact error text. The tool tests need oiiotool or
 * convert, and the plugin test also covers translated messages.
 */
#include "FormatTools.h"

#include <zylAV/IO/SGI/SGIRead.h>

#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
//! A 512-byte header followed by the data (the row tables of an encoded file first).
std::vector<uint8_t> sgi(uint8_t storage, uint8_t bpc, uint16_t w, uint16_t h, uint16_t z,
                         const std::vector<uint8_t>& data)
{
    Bytes b(512);
    b.put16(0, 474);
    b.put8(2, storage);
    b.put8(3, bpc);
    // The dimension field stays 3 even for a single row or channel, so the cases rely on the
    // reader taking the shape from w, h and z. The maximum of 255 below is likewise kept for
    // 16-bit files, whose samples are expected unscaled.
    b.put16(4, 3);
    b.put16(6, w);
    b.put16(8, h);
    b.put16(10, z);
    b.put32(16, 255);
    b.data.insert(b.data.end(), data.begin(), data.end());
    return b.data;
}

//! An encoded file whose rows (channel by channel, bottom row first) are the
//! given packets; the tables point at them in order.
std::vector<uint8_t> sgiRLE(uint8_t bpc, uint16_t w, uint16_t h, uint16_t z,
                            const std::vector<std::vector<uint8_t>>& rows)
{
    // Two tables of 4-byte entries come first, all starts and then all lengths, so rows must hold
    // h * z entries to match the header. Starts count from the beginning of the file: with three
    // rows of 2, 3 and 2 bytes the tables end at 536, the starts are 536, 538 and 541, and the
    // lengths are 2, 3 and 2.
    Bytes tables(rows.size() * 8);
    uint32_t offset = static_cast<uint32_t>(512 + rows.size() * 8);
    std::vector<uint8_t> data;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        tables.put32(i * 4, offset);
        tables.put32((rows.size() + i) * 4, static_cast<uint32_t>(rows[i].size()));
        offset += static_cast<uint32_t>(rows[i].size());
        data.insert(data.end(), rows[i].begin(), rows[i].end());
    }
    tables.data.insert(tables.data.end(), data.begin(), data.end());
    return sgi(1, bpc, w, h, z, tables.data);
}

using Parsed = Decoded;

// Shared by the tests below; the name given here is the prefix of each message in the SGIBad
// cases.
const SourceDecoder parse("t.sgi", IO::SGI::readHeader, IO::SGI::readImage);
} // namespace

using SGIReads = GoodFileTest;

// Raw files store one whole plane after another, while the expected pixels are interleaved: planes
// 1 2 3 4 and 11 12 13 14 become 1 11 2 12 3 13 4 14. Samples of 16 bits are expected in file
// order, which is why MSB is passed. A bpc of 1 means 8 bits, and the cases with 0, 2 and 3 all
// give 16. Of a z size of 0x0104 only the low part counts, giving 4 channels.
TEST_P(SGIReads, Pixels)
{
    expectDecoded(parse(GetParam().file), "t.sgi", "SGI", 1, MSB);
}

// The low seven bits of a packet's first byte are a count. With the high bit set, that many
// literal values follow; otherwise one value is repeated. So 02 07 83 01 02 03 gives 7 7 1 2 3. A
// count of 0 ends the row and leaves the rest zero, even if more packets follow, and a run past
// the row's width is cut. In 16-bit files the packet head is a word whose low byte holds the count
// and flag, so 7F 00 also has count 0 and ends the row.
INSTANTIATE_TEST_SUITE_P(
    SGI, SGIReads,
    ::testing::Values(GoodFile{"RawRGBOnePixel",
                               sgi(0, 1, 1, 1, 3, {1, 2, 3}),
                               Image::Type::RGB_U8,
                               1,
                               1,
                               Image::Mirror(false, true),
                               {1, 2, 3}},
                      GoodFile{"RawPlanesInterleaved",
                               sgi(0, 1, 2, 2, 2, {1, 2, 3, 4, 11, 12, 13, 14}),
                               Image::Type::LA_U8,
                               2,
                               2,
                               Image::Mirror(false, true),
                               {1, 11, 2, 12, 3, 13, 4, 14}},
                      GoodFile{"Raw16BitStaysBigEndian",
                               sgi(0, 2, 2, 1, 1, {0x12, 0x34, 0xAB, 0xCD}),
                               Image::Type::L_U16,
                               2,
                               1,
                               Image::Mirror(false, true),
                               {0x12, 0x34, 0xAB, 0xCD}},
                      GoodFile{"OnlyLowBitsOfZSize",
                               sgi(0, 1, 1, 1, 0x0104, {1, 2, 3, 4}),
                               Image::Type::RGBA_U8,
                               1,
                               1,
                               Image::Mirror(false, true),
                               {1, 2, 3, 4}},
                      GoodFile{"OddBpcIs16Bit",
                               sgi(0, 3, 1, 1, 1, {0x01, 0x02}),
                               Image::Type::L_U16,
                               1,
                               1,
                               Image::Mirror(false, true),
                               {0x01, 0x02}},
                      GoodFile{"ZeroBpcIs16Bit",
                               sgi(0, 0, 1, 1, 1, {0x01, 0x02}),
                               Image::Type::L_U16,
                               1,
                               1,
                               Image::Mirror(false, true),
                               {0x01, 0x02}},
                      GoodFile{"EncodedRepeatAndLiteral",
                               sgiRLE(1, 5, 1, 1, {{0x02, 7, 0x83, 1, 2, 3, 0x00}}),
                               Image::Type::L_U8,
                               5,
                               1,
                               Image::Mirror(false, true),
                               {7, 7, 1, 2, 3}},
                      GoodFile{"EncodedZeroCountEndsTheRow",
                               sgiRLE(1, 3, 2, 1, {{0x01, 7, 0x00, 0x00, 0x02, 9}, {0x03, 4}}),
                               Image::Type::L_U8,
                               3,
                               2,
                               Image::Mirror(false, true),
                               {7, 0, 0, 4, 4, 4}},
                      GoodFile{"EncodedZeroLiteralEndsTheRow",
                               sgiRLE(1, 2, 1, 1, {{0x80, 0x81, 5}}),
                               Image::Type::L_U8,
                               2,
                               1,
                               Image::Mirror(false, true),
                               {0, 0}},
                      GoodFile{"Encoded16BitZeroCountEndsTheRow",
                               sgiRLE(2, 2, 1, 1, {{0x00, 0x81, 0x12, 0x34, 0x7F, 0x00, 0xAB, 0xCD}}),
                               Image::Type::L_U16,
                               2,
                               1,
                               Image::Mirror(false, true),
                               {0x12, 0x34, 0, 0}},
                      GoodFile{"EncodedRunPastRowEndIsCut",
                               sgiRLE(1, 2, 2, 1, {{0x7F, 1}, {0x85, 2, 3, 4, 5, 6}}),
                               Image::Type::L_U8,
                               2,
                               2,
                               Image::Mirror(false, true),
                               {1, 1, 2, 3}},
                      GoodFile{"EncodedChannelsInterleaved",
                               sgiRLE(1, 2, 1, 3, {{0x02, 1}, {0x82, 2, 3}, {0x02, 4}}),
                               Image::Type::RGB_U8,
                               2,
                               1,
                               Image::Mirror(false, true),
                               {1, 2, 4, 1, 3, 4}},
                      GoodFile{"Encoded16BitWords",
                               sgiRLE(2, 3, 1, 1, {{0x00, 0x81, 0x12, 0x34, 0xFF, 0x02, 0xAB, 0xCD}}),
                               Image::Type::L_U16,
                               3,
                               1,
                               Image::Mirror(false, true),
                               {0x12, 0x34, 0xAB, 0xCD, 0xAB, 0xCD}},
                      GoodFile{"EncodedRowsShareTheirPackets",
                               []
                               {
                                   auto b = sgiRLE(1, 2, 2, 1, {{0x02, 8}, {}});
                                   // The starts are 528 and 530, which differ only in their low
                                   // byte, so copying that byte points both rows at the packet
                                   // {0x02, 8}. The second row's table length stays 0 and yet the
                                   // row must come out full, so the length table does not limit
                                   // decoding.
                                   b[512 + 7] = b[512 + 3];
                                   return b;
                               }(),
                               Image::Type::L_U8,
                               2,
                               2,
                               Image::Mirror(false, true),
                               {8, 8, 8, 8}}),
    CaseName());

using SGIBad = BadFile;
using SGIRefuses = BadFileTest;

TEST_P(SGIRefuses, WithText)
{
    // The message matters as much as the refusal, because it shows which check fired. Two wrong
    // magic bytes report an unsupported file although the header is cut short, so the magic is
    // tested before the length.
    expectRefused(parse);
}

// Sizes are weighed against the data before rows are decoded. The huge raw case claims about 34 GB
// and holds two bytes. In the huge encoded case, 16 runs of 127 words could fill only 2032 of
// 65535 columns; decoding would end in error_read_scanline, so the expected
// error_file_not_supported shows an earlier check. A row whose data runs out before it is full is
// an error, unlike one ended by a zero count.
INSTANTIATE_TEST_SUITE_P(
    SGI, SGIRefuses,
    ::testing::Values(
        SGIBad{"Empty", {}, "t.sgi: Cannot read. The file ends early."},
        SGIBad{"BadMagicBeforeAnythingElse", {0x01, 0xDB}, "t.sgi: error_file_not_supported"},
        SGIBad{"LittleEndianMagic", {0xDA, 0x01, 0, 1}, "t.sgi: error_file_not_supported"},
        SGIBad{"HeaderCut", {0x01, 0xDA, 0, 1, 0, 3}, "t.sgi: Cannot read. The file ends early."},
        SGIBad{"NoChannels", sgi(0, 1, 1, 1, 0, {1}), "t.sgi: error_file_not_supported"},
        SGIBad{"FiveChannels", sgi(0, 1, 1, 1, 5, {1, 2, 3, 4, 5}), "t.sgi: error_file_not_supported"},
        SGIBad{"RawWithoutColumns", sgi(0, 1, 0, 2, 3, {}), "t.sgi: error_file_not_supported"},
        SGIBad{"RawWithoutRows", sgi(0, 1, 2, 0, 3, {}), "t.sgi: error_file_not_supported"},
        SGIBad{"EncodedEmptyRows", sgiRLE(1, 0, 2, 1, {{}, {}}), "t.sgi: error_file_not_supported"},
        SGIBad{"RawOneByteShort", sgi(0, 1, 2, 2, 1, {1, 2, 3}), "t.sgi: Cannot read. The file ends early."},
        SGIBad{"HugeRawSizeInFewBytes", sgi(0, 2, 65535, 65535, 4, {1, 2}),
               "t.sgi: Cannot read. The file ends early."},
        SGIBad{"TablesCut", sgi(1, 1, 1, 2, 1, {0, 0, 2, 0}), "t.sgi: Cannot read. The file ends early."},
        SGIBad{"HugeEncodedSizeInFewBytes",
               sgiRLE(2, 65535, 4, 4, std::vector<std::vector<uint8_t>>(16, {0x00, 0x7F, 0, 1})),
               "t.sgi: error_file_not_supported"},
        SGIBad{"RowStartPastTheData",
               []
               {
                   auto b = sgiRLE(1, 1, 1, 1, {{0x01, 5}});
                   // The start was 520, or 0x00000208. Setting its top byte makes it 0x7F000208,
                   // far beyond the 522 bytes of the file.
                   b[512] = 0x7F;
                   return b;
               }(),
               "t.sgi: error_read_scanline"},
        SGIBad{"RowStartInTheTables",
               []
               {
                   auto b = sgiRLE(1, 1, 1, 1, {{0x01, 5}});
                   // Clearing the low byte turns 520 into 512, the start of the tables. That lies
                   // inside the file but before any row data, so a check against the file's end
                   // alone would let it through.
                   b[512 + 3] = 0;
                   return b;
               }(),
               "t.sgi: error_read_scanline"},
        SGIBad{"RowEndsBeforeItIsFull", sgiRLE(1, 3, 1, 1, {{0x02, 5}}), "t.sgi: error_read_scanline"},
        SGIBad{"LiteralPastTheData", sgiRLE(1, 3, 1, 1, {{0x83, 5, 6}}), "t.sgi: error_read_scanline"},
        SGIBad{"RepeatValueMissing", sgiRLE(1, 3, 1, 1, {{0x03}}), "t.sgi: error_read_scanline"},
        SGIBad{"HalfAWord", sgiRLE(2, 1, 1, 1, {{0x00, 0x01, 0x12}}), "t.sgi: error_read_scanline"}),
    CaseName());

TEST(SGI, RowsThatShareAChainOfZeroCountsEndAtItsStart)
{
    // Every row of every channel starts at one chain of 100,000 packets of count
    // 0 that ends in a packet that writes. Walking the chain for each of the
    // 262,140 rows would take 26 billion packets; each row ends at the first.
    const uint16_t h = 65535;
    const size_t rowCount = size_t(h) * 4;
    // The header is written by hand because sgiRLE() gives each row packets of its own, and here
    // all rows must share one start.
    Bytes b(512);
    b.put16(0, 474);
    b.put8(2, 1);
    b.put8(3, 1);
    b.put16(4, 3);
    b.put16(6, 1);
    b.put16(8, h);
    b.put16(10, 4);
    const uint32_t chain = static_cast<uint32_t>(512 + rowCount * 8);
    for (size_t i = 0; i < rowCount; ++i)
    {
        b.put32(512 + i * 4, chain);
        // The length covers the 200000 zero bytes and the two bytes of the last packet.
        b.put32(512 + (rowCount + i) * 4, 200002);
    }
    b.data.resize(chain + 200000, 0);
    // This packet would write 255, so a reader that walked to the end of the chain would leave 255
    // in the pixels instead of the zeros expected below.
    b.data.insert(b.data.end(), {0x01, 0xFF});
    const Parsed p = parse(b.data);
    ASSERT_EQ(Image::Info(1, h, Image::Type::RGBA_U8,
                          Image::Layout(Image::Mirror(false, true), 1, Core::Memory::Endian::MSB)),
              p.image->getInfo());
    EXPECT_EQ(std::vector<uint8_t>(rowCount, 0), pixelsOf(*p.image));
}

TEST(SGI, ReadsOpenImageIOFiles)
{
    ZYL_REQUIRE_TOOL("oiiotool");
    // oiiotool stores SGI files uncompressed.
    const OIIOPatternCase cases[] = {
        {"oiio.sgi", 3, "uint8", Image::Type::RGB_U8},
        {"oiioalpha16.sgi", 4, "uint16", Image::Type::RGBA_U16},
        {"oiiogreyalpha.sgi", 2, "uint8", Image::Type::LA_U8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const OurRead r = readOIIOFile(c.name, oiioPattern(37, 5, c.channels) + " -d " + c.dataType,
                                       [](const auto& bytes) { return parse(bytes).image; });
        // Checked first and fatally, since the lines below dereference r.image.
        ASSERT_EQ("", r.error);
        EXPECT_EQ(c.type, r.image->getType());
        EXPECT_EQ(Image::Size(37, 5), r.image->getSize());
    }
}

class SGIPlugin : public Test::IOContextTest
{
};

TEST_F(SGIPlugin, ReadsFilesWithTranslatedErrors)
{
    const std::string good = tempPath("plugin.rgb");
    writeFile(good, sgiRLE(1, 2, 1, 1, {{0x02, 6}}));
    const auto read = readThroughPlugin<IO::SGI::Plugin>(context, good);
    ASSERT_EQ("", read.error);
    EXPECT_EQ(good, read.info.fileName);
    ASSERT_EQ(1U, read.info.video.size());
    EXPECT_EQ(Image::Type::L_U8, read.info.video[0].info.type);
    // readThroughPlugin() leaves the image null if no frame arrives within ten seconds.
    ASSERT_TRUE(read.image);
    EXPECT_EQ("SGI", read.image->getPluginName());
    EXPECT_EQ(std::vector<uint8_t>({6, 6}), pixelsOf(*read.image));

    const std::string bad = tempPath("plugin-bad.sgi");
    // The same bytes give the bare key error_file_not_supported through parse. Through the plugin,
    // the message must carry the full path and the translated text.
    writeFile(bad, {0x01, 0xDB});
    EXPECT_EQ(bad + ": " + text("error_file_not_supported"),
              readThroughPlugin<IO::SGI::Plugin>(context, bad).error);
}

TEST(SGI, ReadsImageMagickFiles)
{
    ZYL_REQUIRE_TOOL("convert");
    const int w = 150;
    const int h = 4;
    struct Case
    {
        const char* name;
        const char* format;
        size_t channels;
        int depth;
        const char* options;
        Image::Type type;
    };
    const Case cases[] = {
        {"im.sgi", "rgb", 3, 8, "", Image::Type::RGB_U8},
        {"imraw.sgi", "rgb", 3, 8, "-compress None", Image::Type::RGB_U8},
        {"imalpha.sgi", "rgba", 4, 8, "", Image::Type::RGBA_U8},
        {"imgrey.sgi", "gray", 1, 8, "-type Grayscale", Image::Type::L_U8},
        {"im16.sgi", "rgb", 3, 16, "", Image::Type::RGB_U16},
        {"im16raw.sgi", "rgb", 3, 16, "-compress None", Image::Type::RGB_U16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Runs longer than a packet holds, and stretches of different values.
        std::vector<uint8_t> samples;
        for (int i = 0; i < w * h; ++i)
        {
            // In each row 130 equal pixels exceed the 127 a packet can count, so an encoded run
            // has to be split; the last 20 columns change from pixel to pixel. k counts bytes, not
            // channels: at 16 bits the first sample is the byte pair 40, 90, or 0x285A. Larger
            // sums wrap modulo 256 in the cast.
            const int v = (i % 150) < 130 ? 40 : i * 7;
            for (size_t k = 0; k < c.channels * (c.depth / 8); ++k)
                samples.push_back(static_cast<uint8_t>(v + k * 50));
        }
        const std::string fileName = tempPath(c.name);
        ASSERT_TRUE(writeImageMagick(samples, c.format, w, h, c.depth, c.options, fileName));
        Parsed p;
        ASSERT_EQ("", errorOf([&] { p = parse(readFile(fileName)); }));
        EXPECT_EQ(c.type, p.image->getType());
        EXPECT_EQ(Image::Size(w, h), p.image->getSize());
        // The first comparison is with ImageMagick's own reading of the file, the second with the
        // samples it was given. The second would also catch a change made while writing, which
        // both readers would repeat. samplesOf() puts the top row first, undoing the file's
        // bottom-up order.
        EXPECT_EQ(readImageMagick(fileName, c.format, c.depth), samplesOf(*p.image));
        EXPECT_EQ(bigEndianSamples(samples, c.depth), samplesOf(*p.image));
    }
}
