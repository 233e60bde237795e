/*
 * Builds Targa files byte by byte in memory and checks the decoded pixels, or the exact error text
 * for files that must be refused. The helper targa() lays out header, image ID, colour map and
 * pixel bytes; parse then runs the reader's header and image functions on them. The good and bad
 * files are tables of parameters for one test each. Further tests go through the plugin with files
 * on disk, and read files made by ImageMagick and oiiotool.
 */
#include "FormatTools.h"

#include <zylAV/IO/Targa/TargaRead.h>

#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
//! A header of the given fields, then the image ID, the colour map and the pixel bytes.
std::vector<uint8_t> targa(uint8_t imageType, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor,
                           const std::vector<uint8_t>& pixels, uint8_t idLength = 0,
                           uint16_t colorMapLength = 0, uint8_t colorMapBits = 0)
{
    // A Targa header has 18 bytes and stores its numbers with the low byte first. The fields not
    // set below, such as the origin of the picture, stay zero.
    Bytes b(18, 0, Core::Memory::Endian::LSB);
    b.put8(0, idLength);
    // The flag for a colour map follows from its length, so the two cannot disagree here.
    // ColourMapPastEnd sets the bytes by hand instead.
    b.put8(1, colorMapLength ? 1 : 0);
    b.put8(2, imageType);
    b.put16(5, colorMapLength);
    // Entries fill whole bytes: 15 bits take (15 + 7) / 8 = 2, so three such entries put 6 bytes
    // before the pixels.
    b.put8(7, colorMapBits);
    b.put16(12, w);
    b.put16(14, h);
    b.put8(16, depth);
    // The low four bits count the alpha bits, 0x10 means right to left and 0x20 top down. With
    // neither of the last two the rows run from the bottom up, which the cases expect as a
    // vertical mirror.
    b.put8(17, descriptor);
    // The ID and the colour map hold bytes that must never be taken for pixels.
    b.data.insert(b.data.end(), idLength + size_t(colorMapLength) * ((colorMapBits + 7) / 8), 0xEE);
    b.data.insert(b.data.end(), pixels.begin(), pixels.end());
    return b.data;
}

using Parsed = Decoded;

// The first argument is the file name that the expected error texts begin with.
const SourceDecoder parse("t.tga", IO::Targa::readHeader, IO::Targa::readImage);

// Fills up with 0xAA, which must not turn up in the decoded pixels. A size below the length of the
// input would cut it, so the callers pass at least that length.
std::vector<uint8_t> padded(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size, 0xAA);
    return bytes;
}
} // namespace

using TargaReads = GoodFileTest;

TEST_P(TargaReads, Pixels)
{
    expectDecoded(parse(GetParam().file), "t.tga", "Targa", 1, LSB);
}

// Colours are stored as blue, green, red, so 1, 2, 3 is expected as 3, 2, 1; grey with alpha keeps
// its order. In encoded files a packet byte with the high bit set repeats one value, and the low
// seven bits plus one give the count: 0x83 means four times. In RunPastRowEndIsDropped 0x84 gives
// five nines for a row of three; the two left over are dropped, and 0x02 starts the second row
// with 1, 2, 3.
INSTANTIATE_TEST_SUITE_P(
    Targa, TargaReads,
    ::testing::Values(GoodFile{"RawTrueColourBottomUp",
                               targa(2, 2, 2, 24, 0, {0x10, 0x20, 0x30, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                               Image::Type::RGB_U8,
                               2,
                               2,
                               Image::Mirror(false, true),
                               {0x30, 0x20, 0x10, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
                      GoodFile{"TopDown",
                               targa(2, 1, 1, 24, 0x20, {1, 2, 3}),
                               Image::Type::RGB_U8,
                               1,
                               1,
                               Image::Mirror(false, false),
                               {3, 2, 1}},
                      GoodFile{"TopDownRightToLeft",
                               targa(2, 1, 1, 24, 0x30, {1, 2, 3}),
                               Image::Type::RGB_U8,
                               1,
                               1,
                               Image::Mirror(true, false),
                               {3, 2, 1}},
                      GoodFile{"RawAlphaKeepsItsPlace",
                               targa(2, 1, 1, 32, 8, {1, 2, 3, 4}),
                               Image::Type::RGBA_U8,
                               1,
                               1,
                               Image::Mirror(false, true),
                               {3, 2, 1, 4}},
                      GoodFile{"NoAlphaBitsStillRGBA",
                               targa(2, 1, 1, 32, 0, {1, 2, 3, 4}),
                               Image::Type::RGBA_U8,
                               1,
                               1,
                               Image::Mirror(false, true),
                               {3, 2, 1, 4}},
                      GoodFile{"GreyAlphaAsStored",
                               targa(3, 2, 1, 16, 8, {1, 2, 3, 4}),
                               Image::Type::LA_U8,
                               2,
                               1,
                               Image::Mirror(false, true),
                               {1, 2, 3, 4}},
                      GoodFile{"Grey",
                               targa(3, 3, 1, 8, 0, {7, 8, 9}),
                               Image::Type::L_U8,
                               3,
                               1,
                               Image::Mirror(false, true),
                               {7, 8, 9}},
                      GoodFile{"SkipsImageIDAndColourMap",
                               targa(2, 1, 1, 24, 0, {1, 2, 3}, 30, 256, 24),
                               Image::Type::RGB_U8,
                               1,
                               1,
                               Image::Mirror(false, true),
                               {3, 2, 1}},
                      GoodFile{"ColourMapEntryBitsRoundUp",
                               targa(2, 1, 1, 24, 0, {1, 2, 3}, 0, 3, 15),
                               Image::Type::RGB_U8,
                               1,
                               1,
                               Image::Mirror(false, true),
                               {3, 2, 1}},
                      GoodFile{"RepeatPacket",
                               padded(targa(10, 4, 1, 24, 0, {0x83, 1, 2, 3}), 18 + 12),
                               Image::Type::RGB_U8,
                               4,
                               1,
                               Image::Mirror(false, true),
                               {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}},
                      GoodFile{"RunPastRowEndIsDropped",
                               padded(targa(11, 3, 2, 8, 0, {0x84, 9, 0x02, 1, 2, 3}), 18 + 6),
                               Image::Type::L_U8,
                               3,
                               2,
                               Image::Mirror(false, true),
                               {9, 9, 9, 1, 2, 3}},
                      GoodFile{"EncodedSmallerThanRaw",
                               targa(10, 4, 1, 24, 0, {0x83, 1, 2, 3}),
                               Image::Type::RGB_U8,
                               4,
                               1,
                               Image::Mirror(false, true),
                               {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1}},
                      GoodFile{"EncodedLargerThanRaw",
                               targa(11, 2, 1, 8, 0, {0x00, 5, 0x00, 6}),
                               Image::Type::L_U8,
                               2,
                               1,
                               Image::Mirror(false, true),
                               {5, 6}},
                      GoodFile{"LiteralPastRowEndIsDropped",
                               targa(11, 2, 2, 8, 0, {0x02, 1, 2, 3, 0x81, 4}),
                               Image::Type::L_U8,
                               2,
                               2,
                               Image::Mirror(false, true),
                               {1, 2, 4, 4}},
                      GoodFile{"EncodedGreyAlpha",
                               targa(11, 3, 1, 16, 8, {0x00, 1, 2, 0x81, 3, 4}),
                               Image::Type::LA_U8,
                               3,
                               1,
                               Image::Mirror(false, true),
                               {1, 2, 3, 4, 3, 4}},
                      GoodFile{"EncodedMixedTrueColourAlpha",
                               padded(targa(10, 3, 1, 32, 8, {0x00, 1, 2, 3, 4, 0x81, 5, 6, 7, 8}), 18 + 12),
                               Image::Type::RGBA_U8,
                               3,
                               1,
                               Image::Mirror(false, true),
                               {3, 2, 1, 4, 7, 6, 5, 8, 7, 6, 5, 8}}),
    CaseName());

using TargaBad = BadFile;
using TargaRefuses = BadFileTest;

// The bad files have to fail with exactly the text of their case.
TEST_P(TargaRefuses, WithText)
{
    expectRefused(parse);
}

// Files that are plainly too short are refused before any row is decoded. A packet covers at most
// 128 pixels, so a row of 129 needs two, each of at least 1 + 3 bytes at 24 bits; the two rows of
// EncodedTooShortForItsRows need 16 bytes and get 15. LastPacketCutShort passes that check, with 6
// bytes where 4 could be enough, and fails while its row is read.
INSTANTIATE_TEST_SUITE_P(
    Targa, TargaRefuses,
    ::testing::Values(
        TargaBad{"Empty", {}, "t.tga: Cannot read. The file ends early."},
        TargaBad{"HeaderCut", {0, 0, 2, 0, 0}, "t.tga: Cannot read. The file ends early."},
        TargaBad{"ColourMapped", targa(1, 1, 1, 8, 0, {0}, 0, 2, 24), "t.tga: error_file_not_supported"},
        TargaBad{"ColourMappedEncoded", targa(9, 1, 1, 8, 0, {0}), "t.tga: error_file_not_supported"},
        TargaBad{"TrueColour16Bit", targa(2, 1, 1, 16, 0, {0, 0}), "t.tga: error_file_not_supported"},
        TargaBad{"Grey24Bit", targa(3, 1, 1, 24, 0, {0, 0, 0}), "t.tga: error_file_not_supported"},
        TargaBad{"FourAlphaBits", targa(2, 1, 1, 32, 4, {0, 0, 0, 0}), "t.tga: error_file_not_supported"},
        TargaBad{"BlackAndWhite", targa(32, 1, 1, 8, 0, {0}), "t.tga: error_file_not_supported"},
        TargaBad{"NoSize", targa(2, 0, 0, 24, 0, {}), "t.tga: error_file_not_supported"},
        TargaBad{"NoWidth", targa(2, 0, 2, 24, 0, {1, 2, 3}), "t.tga: error_file_not_supported"},
        TargaBad{"NoHeightEncoded", targa(10, 2, 0, 24, 0, {0x81, 1, 2, 3}),
                 "t.tga: error_file_not_supported"},
        TargaBad{"RawOneByteShort", targa(2, 2, 1, 24, 0, {1, 2, 3, 4, 5}), "t.tga: error_incomplete_file"},
        TargaBad{"HugeSizeInFewBytes", targa(2, 65535, 65535, 32, 8, {1, 2, 3, 4}),
                 "t.tga: error_incomplete_file"},
        TargaBad{"ImageIDPastEnd",
                 []
                 {
                     auto b = targa(2, 1, 1, 24, 0, {1, 2, 3});
                     // Byte 0 is the length of the image ID. The pixels would now start at 18 +
                     // 200 = 218, in a file of 21 bytes.
                     b[0] = 200;
                     return b;
                 }(),
                 "t.tga: error_incomplete_file"},
        TargaBad{"ColourMapPastEnd",
                 []
                 {
                     auto b = targa(2, 1, 1, 24, 0, {1, 2, 3});
                     // Announces a colour map of 255 entries, the low byte of the length being
                     // byte 5, with 32 bits each: 1020 bytes that the file does not have.
                     b[1] = 1;
                     b[5] = 0xFF;
                     b[7] = 32;
                     return b;
                 }(),
                 "t.tga: error_incomplete_file"},
        TargaBad{"LastPacketCutShort", targa(10, 2, 1, 24, 0, {0x01, 1, 2, 3, 4, 5}),
                 "t.tga: error_read_scanline"},
        TargaBad{"RepeatValueCutShort", targa(11, 3, 1, 8, 0, {0x00, 1, 0x81}), "t.tga: error_read_scanline"},
        TargaBad{"EncodedTooShortForItsRows", targa(10, 129, 2, 24, 0, std::vector<uint8_t>(15, 0x80)),
                 "t.tga: error_incomplete_file"},
        TargaBad{"HugeEncodedSizeInFewBytes", targa(10, 65535, 65535, 32, 8, {0xFF, 1, 2, 3, 4}),
                 "t.tga: error_incomplete_file"}),
    CaseName());

class TargaPlugin : public Test::IOContextTest
{
};

// Takes the way through the plugin and real files instead of calling the reader's functions
// directly. The error then carries the translated text, where the tests above see the bare key.
TEST_F(TargaPlugin, ReadsFilesWithTranslatedErrors)
{
    const std::string good = tempPath("plugin.tga");
    writeFile(good, targa(2, 2, 1, 24, 0x20, {1, 2, 3, 4, 5, 6}));
    const auto read = readThroughPlugin<IO::Targa::Plugin>(context, good);
    // The information and the image are looked at only once it is certain that there was no error.
    ASSERT_EQ("", read.error);
    EXPECT_EQ(good, read.info.fileName);
    ASSERT_EQ(1U, read.info.video.size());
    EXPECT_EQ(Image::Type::RGB_U8, read.info.video[0].info.type);
    ASSERT_TRUE(read.image);
    EXPECT_EQ("Targa", read.image->getPluginName());
    EXPECT_EQ(std::vector<uint8_t>({3, 2, 1, 6, 5, 4}), pixelsOf(*read.image));

    const std::string bad = tempPath("plugin-bad.tga");
    writeFile(bad, targa(1, 1, 1, 8, 0, {0}));
    EXPECT_EQ(bad + ": " + text("error_file_not_supported"),
              readThroughPlugin<IO::Targa::Plugin>(context, bad).error);
    // Position 0 means that the message begins with this text; what comes after it is left open.
    EXPECT_EQ(0U, readThroughPlugin<IO::Targa::Plugin>(context, tempPath("missing.tga"))
                      .error.find(tempPath("missing.tga") + ": Cannot open file."));
}

TEST(Targa, ReadsImageMagickFiles)
{
    ZYL_REQUIRE_TOOL("convert");
    const int w = 37;
    const int h = 5;
    struct Case
    {
        const char* name;
        const char* format;
        size_t channels;
        const char* options;
        Image::Type type;
    };
    // ImageMagick marks RGB files bottom-up and RGBA files top-down.
    const Case cases[] = {
        {"im.tga", "rgb", 3, "", Image::Type::RGB_U8},
        {"imrle.tga", "rgb", 3, "-compress RLE", Image::Type::RGB_U8},
        {"imalpha.tga", "rgba", 4, "", Image::Type::RGBA_U8},
        {"imalpharle.tga", "rgba", 4, "-compress RLE", Image::Type::RGBA_U8},
        {"imgrey.tga", "gray", 1, "-type Grayscale", Image::Type::L_U8},
        {"imgreyrle.tga", "gray", 1, "-type Grayscale -compress RLE", Image::Type::L_U8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Runs of equal pixels and stretches of different ones.
        std::vector<uint8_t> samples;
        // Of every eleven pixels six have the value 40 and five follow their index. As 11 does not
        // divide the width of 37, the runs fall differently in each row, and the one from pixel 33
        // to 38 crosses the end of the first.
        for (int i = 0; i < w * h; ++i)
        {
            const int v = (i % 11) < 6 ? 40 : i * 7;
            // Channels lie 50 apart, so a pixel of 40 becomes 40, 90, 140 and swapped colours
            // would show. Larger sums wrap at 256.
            for (size_t k = 0; k < c.channels; ++k)
                samples.push_back(static_cast<uint8_t>(v + k * 50));
        }
        const std::string fileName = tempPath(c.name);
        ASSERT_TRUE(writeImageMagick(samples, c.format, w, h, 8, c.options, fileName));
        const auto bytes = readFile(fileName);
        const Parsed p = parse(bytes);
        EXPECT_EQ(c.type, p.image->getType());
        EXPECT_EQ(Image::Size(w, h), p.image->getSize());
        // ImageMagick keeps the rows in the order of the file, as we do, and
        // records the orientation beside them.
        EXPECT_EQ(readImageMagick(fileName, c.format, 8), samplesOf(*p.image, Order::Stored));
        // The comparison above only shows that two decoders agree. This one ties the result to the
        // samples that went in.
        EXPECT_EQ(samples, pixelsOf(*p.image));
    }
}

TEST(Targa, ReadsOpenImageIOFiles)
{
    ZYL_REQUIRE_TOOL("oiiotool");
    struct Case
    {
        const char* name;
        int channels;
        const char* options;
        Image::Type type;
    };
    // oiiotool stores colour top-down and grey bottom-up, and encodes only colour.
    const Case cases[] = {
        {"oiio.tga", 3, "", Image::Type::RGB_U8},
        {"oiiorle.tga", 3, "--compression rle", Image::Type::RGB_U8},
        {"oiioalpharle.tga", 4, "--compression rle", Image::Type::RGBA_U8},
        {"oiiogrey.tga", 1, "", Image::Type::L_U8},
        {"oiiogreyalpha.tga", 2, "", Image::Type::LA_U8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The decoder is handed in as a function, and the result holds either an error or our
        // image. A row of 150 pixels is longer than the 128 that one packet can cover, so encoded
        // rows need at least two packets.
        const OurRead r = readOIIOFile(c.name, oiioPattern(150, 5, c.channels) + " -d uint8 " + c.options,
                                       [](const auto& bytes) { return parse(bytes).image; });
        // Stops before the image is used if the reading failed.
        ASSERT_EQ("", r.error);
        EXPECT_EQ(c.type, r.image->getType());
        EXPECT_EQ(Image::Size(150, 5), r.image->getSize());
    }
}
