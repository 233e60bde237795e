/*
 * Builds small IFF image files in memory and checks what the IFF reader returns for them, or with
 * which text it refuses them. The helpers nest: tiles go into a TBMP group, which follows a TBHD
 * header inside a CIMG group, and the finished bytes go to a decoder that reads the header and
 * then the image. In the round trip, pixels start in memory order, are stored raw or as packets,
 * and must come back unchanged. Other tests take files that oiiotool wrote, and the last one reads
 * from disk through the plugin.
 */
#include "FormatTools.h"

#include <zylAV/IO/IFF/IFFRead.h>

#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
typedef std::vector<uint8_t> Data;

Data cat(const std::vector<Data>& parts)
{
    Data out;
    for (const auto& i : parts)
        out.insert(out.end(), i.begin(), i.end());
    return out;
}

// The value in n bytes, most significant first: be(24, 4) gives 0, 0, 0, 24.
Data be(uint64_t value, size_t n)
{
    Bytes b;
    b.putN(0, value, n);
    return b.data;
}

//! A chunk with its padding to a multiple of 4.
Data chunk(const std::string& id, const Data& data)
{
    // The size field counts the data alone, without the id, the size field itself or the padding:
    // five bytes of data are stored with a size of 5 though they take up 8. The id must have four
    // characters; nothing here checks it.
    Data out = cat({Data(id.begin(), id.end()), be(data.size(), 4), data});
    // The outer remainder keeps data that already fits from gaining four more bytes: size 5 gives
    // (4 - 1) % 4 = 3 zeros, size 8 gives 4 % 4 = 0.
    out.resize(out.size() + (4 - data.size() % 4) % 4, 0);
    return out;
}

Data group(const std::string& type, const std::vector<Data>& chunks)
{
    // The type is the first four bytes of the group's data, so the size counts it along with the
    // children and their padding.
    return chunk("FOR4", cat({Data(type.begin(), type.end()), cat(chunks)}));
}

Data tbhd(uint32_t w, uint32_t h, uint32_t flags, uint16_t bytes, uint16_t tiles, uint32_t compression = 0,
          size_t size = 24)
{
    Data data = cat({be(w, 4), be(h, 4), be(1, 2), be(1, 2), be(flags, 4), be(bytes, 2), be(tiles, 2),
                     be(compression, 4)});
    // A larger size appends zeros, which the chunk's size field counts. The fields above fill 24
    // bytes, so a smaller size would cut some off. The tests expect the reader to take 24 and 32
    // bytes and to refuse 28.
    data.resize(size, 0);
    return chunk("TBHD", data);
}

Data tile(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, const Data& data)
{
    // Both corners are inclusive: (0, 0, 0, 0) is one pixel. Nothing checks the data against the
    // rectangle, which lets the tests build tiles that are too short, too long or outside the
    // image.
    return chunk("RGBA", cat({be(x1, 2), be(y1, 2), be(x2, 2), be(y2, 2), data}));
}

//! The pixels of an image in memory: RGBA order, 16-bit values least
//! significant byte first.
Data pattern(size_t w, size_t h, size_t pixelByteCount)
{
    Data out;
    // Of every fifteen pixels the first five change and the next ten are equal, so each byte plane
    // gives both literals and repeats. In RGB, pixel 4 is 52, 53, 54 and pixels 5 to 14 are 200,
    // 201, 202. Larger values wrap to a byte: 30 * 13 = 390 becomes 134.
    for (size_t i = 0; i < w * h; ++i)
        for (size_t k = 0; k < pixelByteCount; ++k)
            out.push_back(static_cast<uint8_t>((i / 5) % 3 ? 200 + k : i * 13 + k));
    return out;
}

//! The region of the pixels, stored as a raw tile stores it: every pixel's bytes reversed.
Data raw(const Data& pixels, size_t w, size_t pixelByteCount, size_t x1, size_t y1, size_t x2, size_t y2)
{
    Data out;
    // Reversing the whole pixel turns RGBA into ABGR and, for 16-bit channels, also puts the most
    // significant byte first: 34 12 78 56 BC 9A in memory becomes 9A BC 56 78 12 34. The corners
    // are inclusive, as in the tile's coordinates.
    for (size_t y = y1; y <= y2; ++y)
        for (size_t x = x1; x <= x2; ++x)
            for (size_t k = pixelByteCount; k-- > 0;)
                out.push_back(pixels[(y * w + x) * pixelByteCount + k]);
    return out;
}

//! Packets of a byte plane: repeats for runs of two or more, literals otherwise.
Data encode(const Data& plane)
{
    Data out;
    size_t i = 0;
    while (i < plane.size())
    {
        size_t run = 1;
        // A run stops at 128 because seven bits of the packet's first byte hold the length less
        // one. A run of 129 at the end of a plane becomes 0xFF with the value, then a literal of
        // one byte.
        while (i + run < plane.size() && run < 128 && plane[i + run] == plane[i])
            ++run;
        if (run > 1)
        {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.push_back(plane[i]);
            i += run;
            continue;
        }
        size_t n = 1;
        // A literal grows until the next two bytes are equal, where a repeat takes over, or until
        // it holds 128 bytes. The last byte of the plane has no neighbour and joins the literal.
        // So 7, 8, 9, 9 gives 0x01, 7, 8 and then 0x81, 9.
        while (i + n < plane.size() && n < 128 &&
               (i + n + 1 >= plane.size() || plane[i + n] != plane[i + n + 1]))
            ++n;
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), plane.begin() + i, plane.begin() + i + n);
        i += n;
    }
    return out;
}

//! The region as an encoded tile of 8-bit channels stores it: one plane per
//! channel, the last channel's first.
Data encoded(const Data& pixels, size_t w, size_t pixelByteCount, size_t x1, size_t y1, size_t x2, size_t y2)
{
    Data out;
    // This order suits one byte per channel. For 16-bit RGB it would give planes 5, 4, 3, 2, 1, 0,
    // whereas such tiles store 5, 3, 1 and then 4, 2, 0.
    for (size_t k = pixelByteCount; k-- > 0;)
    {
        Data plane;
        for (size_t y = y1; y <= y2; ++y)
            for (size_t x = x1; x <= x2; ++x)
                plane.push_back(pixels[(y * w + x) * pixelByteCount + k]);
        // The plane is packed as one stretch, so a packet may cross the end of a row, but none
        // spans two planes.
        const Data packets = encode(plane);
        out.insert(out.end(), packets.begin(), packets.end());
    }
    return out;
}

// The signature that raw and encoded share, so that fourTiles can take either.
typedef Data (*TileData)(const Data&, size_t, size_t, size_t, size_t, size_t, size_t);

//! A 64 x 64 image in four 32 x 32 tiles.
Data fourTiles(const Data& pixels, uint32_t flags, uint16_t bytes, size_t pixelByteCount, TileData store)
{
    std::vector<Data> tiles;
    for (uint16_t y = 0; y < 64; y += 32)
        for (uint16_t x = 0; x < 64; x += 32)
            tiles.push_back(
                tile(x, y, x + 31, y + 31, store(pixels, 64, pixelByteCount, x, y, x + 31, y + 31)));
    // The compression field stays 0 for both kinds of tile, so the reader has to go by length: a
    // tile with fewer bytes than its pixels need holds packets.
    return group("CIMG", {tbhd(64, 64, flags, bytes, 4), group("TBMP", tiles)});
}

using Parsed = Decoded;

// Bytes parsed here carry this name, which is why it is the expected file name and starts each
// expected error text.
const SourceDecoder parse("t.iff", IO::IFF::readHeader, IO::IFF::readImage);

// Part of the Info comparisons below, so that an image with the right size and type but another
// layout fails.
const Image::Layout layout(Image::Mirror(false, true));
} // namespace

TEST(IFF, FourTilesRawAndEncodedReadAlike)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        uint16_t bytes;
        Image::Type type;
    };
    // Flag 0x1 gives RGB and 0x2 adds alpha; 0x4 is depth. Sixteen bits come either from flag
    // 0x2000 or from the bytes field, which is 2 here and 1 in the oiiotool file below.
    const Case cases[] = {{"RGBA8", 0x3, 0, Image::Type::RGBA_U8},
                          {"RGB8", 0x1, 0, Image::Type::RGB_U8},
                          {"RGBA16ByFlag", 0x2003, 0, Image::Type::RGBA_U16},
                          {"RGB16ByBytes", 0x1, 2, Image::Type::RGB_U16},
                          {"DepthFlagIgnoredWithRGB", 0x5, 0, Image::Type::RGB_U8}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t pixelByteCount = Image::getByteCount(c.type);
        const Data pixels = pattern(64, 64, pixelByteCount);
        for (const auto store : {&raw, &encoded})
        {
            // The planes of encoded 16-bit tiles are checked on files of another program.
            if (&encoded == store && Image::DataType::U16 == Image::getDataType(c.type))
                continue;
            const Data file = fourTiles(pixels, c.flags, c.bytes, pixelByteCount, store);
            if (&encoded == store)
            {
                // Guards the test itself: four raw RGB tiles alone take 4 * (3072 + 8) = 12320
                // bytes, so a smaller file shows that packets were stored. Tiles that did not
                // shrink would be read as raw.
                ASSERT_LT(file.size(), 4 * (32 * 32 * pixelByteCount + 8));
            }
            const Parsed p = parse(file);
            ASSERT_EQ(1U, p.info.video.size());
            EXPECT_EQ("t.iff", p.info.fileName);
            EXPECT_EQ(Image::Info(64, 64, c.type, layout), p.info.video[0].info);
            EXPECT_EQ(p.info.video[0].info, p.image->getInfo());
            EXPECT_EQ("IFF", p.image->getPluginName());
            EXPECT_EQ(pixels, pixelsOf(*p.image));
        }
    }
}

TEST(IFF, RawSixteenBitValuesAreMostSignificantByteFirst)
{
    // Blue, green, red, each most significant byte first.
    const Data file =
        group("CIMG", {tbhd(1, 1, 0x1, 2, 1),
                       group("TBMP", {tile(0, 0, 0, 0, {0xBB, 0xBB, 0x56, 0x78, 0x12, 0x34})})});
    const Parsed p = parse(file);
    ASSERT_EQ(Image::Type::RGB_U16, p.image->getType());
    uint16_t rgb[3] = {0, 0, 0};
    // Copied into native 16-bit values, so the checks cover the change from file order to the
    // host's order. Red and green would reveal swapped bytes; 0xBBBB reads the same either way.
    std::memcpy(rgb, p.image->getData(), 6);
    EXPECT_EQ(0x1234, rgb[0]);
    EXPECT_EQ(0x5678, rgb[1]);
    EXPECT_EQ(0xBBBB, rgb[2]);
}

TEST(IFF, EncodedSixteenBitTilesStoreTheHighBytesFirst)
{
    // The bytes that oiiotool 2.4 writes for a 4 x 1 RGB 16-bit picture of 0x1234,
    // 0x5678, 0x9ABC: one tile of repeat packets, the high bytes of blue, green
    // and red, then their low bytes.
    const Data file = {0x46, 0x4f, 0x52, 0x34, 0x00, 0x00, 0x00, 0x54, 0x43, 0x49, 0x4d, 0x47, 0x54, 0x42,
                       0x48, 0x44, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01,
                       0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                       0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x4f, 0x52, 0x34,
                       0x00, 0x00, 0x00, 0x20, 0x54, 0x42, 0x4d, 0x50, 0x52, 0x47, 0x42, 0x41, 0x00, 0x00,
                       0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x83, 0x9a, 0x83, 0x56,
                       0x83, 0x12, 0x83, 0xbc, 0x83, 0x78, 0x83, 0x34};
    // The tile chunk has 0x14 = 20 bytes: 8 of coordinates and 12 of packets, fewer than the 24
    // that raw pixels need. 0x83 repeats the next byte four times, once per pixel, and 0x9A and
    // 0xBC from the first and fourth packets join to blue 0x9ABC.
    const Parsed p = parse(file);
    ASSERT_EQ(Image::Info(4, 1, Image::Type::RGB_U16, layout), p.image->getInfo());
    EXPECT_EQ(std::vector<uint32_t>({0x1234, 0x5678, 0x9ABC, 0x1234, 0x5678, 0x9ABC, 0x1234, 0x5678, 0x9ABC,
                                     0x1234, 0x5678, 0x9ABC}),
              samplesOf(*p.image));
}

TEST(IFF, ReadsOpenImageIOFiles)
{
    ZYL_REQUIRE_TOOL("oiiotool");
    struct Case
    {
        const char* name;
        std::string arguments;
        Image::Type type;
        uint16_t w;
        uint16_t h;
    };
    // oiiotool writes tiles of 64 x 64, encoded where that is smaller: the
    // checker boards give encoded tiles, plain noise raw ones, and the sizes
    // give narrower tiles at the right and top edges.
    const std::string noise = "--pattern noise:type=uniform:min=0:max=1:seed=5 100x70 ";
    // At 100 x 70 the tiles are 64 or 36 wide and 64 or 6 high.
    const Case cases[] = {
        {"red16.iff", "--pattern constant:color=1,0,0 64x64 3 -d uint16", Image::Type::RGB_U16, 64, 64},
        {"rgb8.iff", oiioPattern(100, 70, 3) + " -d uint8", Image::Type::RGB_U8, 100, 70},
        {"rgba8.iff", oiioPattern(100, 70, 4) + " -d uint8", Image::Type::RGBA_U8, 100, 70},
        {"rgb16.iff", oiioPattern(100, 70, 3) + " -d uint16", Image::Type::RGB_U16, 100, 70},
        {"rgba16.iff", oiioPattern(100, 70, 4) + " -d uint16", Image::Type::RGBA_U16, 100, 70},
        {"rgb8raw.iff", noise + "3 -d uint8", Image::Type::RGB_U8, 100, 70},
        {"rgba16raw.iff", noise + "4 -d uint16", Image::Type::RGBA_U16, 100, 70},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const OurRead r =
            readOIIOFile(c.name, c.arguments, [](const auto& bytes) { return parse(bytes).image; });
        // Has to end the test on an error, because the next check dereferences the image.
        ASSERT_EQ("", r.error);
        EXPECT_EQ(Image::Info(c.w, c.h, c.type, layout), r.image->getInfo());
    }
}

// The pixels show which chunks the reader used. A fragment such as R, G at the end of a group is
// too short for a chunk header, so the read would fail if the scan reached it. The 28-byte TBHD in
// the XXXX group works alike: inside CIMG that size is an error.
TEST(IFF, Chunks)
{
    const Data oneTile = group("TBMP", {tile(0, 0, 0, 0, {3, 2, 1})});
    // In the first check the tile at (1, 1) lands at byte (1 * 2 + 1) * 3 = 9. In the last, 0x87
    // repeats 3 eight times for a plane of four; the surplus is dropped and 0x85 starts the next
    // plane.
    const auto pixels = [](const Data& file) { return pixelsOf(*parse(file).image); };

    // Tiles go where their coordinates say; the rest of the image is cleared.
    EXPECT_EQ(Data({0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1}),
              pixels(group("CIMG", {tbhd(2, 2, 0x1, 0, 1), group("TBMP", {tile(1, 1, 1, 1, {1, 2, 3})})})));

    // A longer header, other chunks and groups before the image and around the header.
    EXPECT_EQ(Data({1, 2, 3}),
              pixels(cat({chunk("JUNK", {1, 2, 3, 4, 5}), group("XXXX", {chunk("TBHD", Data(28, 0))}),
                          group("CIMG", {chunk("NOTE", {9}), tbhd(1, 1, 0x1, 0, 1, 1, 32), chunk("DATE", {1}),
                                         group("MISC", {chunk("ZZZZ", {1, 2})}), oneTile})})));

    // An incomplete header is passed over; the scan goes on at the top level.
    EXPECT_EQ(Data({1, 2, 3}), pixels(cat({group("CIMG", {tbhd(1, 1, 0, 0, 1)}),
                                           group("CIMG", {tbhd(1, 1, 0x1, 0, 1), oneTile})})));

    // Once the header's tiles are read nothing else is.
    EXPECT_EQ(Data({1, 2, 3, 4, 5, 6}),
              pixels(group("CIMG", {tbhd(2, 1, 0x1, 0, 2),
                                    group("TBMP", {tile(0, 0, 0, 0, {3, 2, 1}), chunk("XXXX", {}),
                                                   tile(1, 0, 1, 0, {6, 5, 4}), tile(0, 0, 0, 0, {9, 9, 9}),
                                                   Data{'R', 'G'}})})));

    // A header of no tiles reads one chunk.
    EXPECT_EQ(Data({0, 0, 0}),
              pixels(group(
                  "CIMG", {tbhd(1, 1, 0x1, 0, 0), group("TBMP", {tile(0, 0, 0, 0, {3, 2, 1}), Data{'R'}})})));

    // A raw tile that holds more than its pixels.
    EXPECT_EQ(
        Data({1, 2, 3, 4, 5, 6}),
        pixels(group("CIMG", {tbhd(2, 1, 0x1, 0, 2), group("TBMP", {tile(0, 0, 0, 0, {3, 2, 1, 0xEE, 0xEE}),
                                                                    tile(1, 0, 1, 0, {6, 5, 4})})})));

    // Packets that pass the end of their plane are consumed whole.
    EXPECT_EQ(
        Data({1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}),
        pixels(group("CIMG", {tbhd(4, 1, 0x1, 0, 1),
                              group("TBMP", {tile(0, 0, 3, 0, {0x87, 3, 0x85, 2, 0x00, 1, 0x82, 1})})})));
}

TEST(IFF, Author)
{
    const Data tiles = group("TBMP", {tile(0, 0, 0, 0, {3, 2, 1})});
    const Data file = group("CIMG", {tbhd(1, 1, 0x1, 0, 1), chunk("AUTH", {'z', 'y', 'l', '!', '?'}), tiles});
    IO::MemorySource source(file.data(), file.size(), "t.iff");
    IO::IFF::Storage storage;
    // Has to come first, since readImage takes the info and the storage from this call. The author
    // follows the header chunk, so the tags are still empty here and appear only on the image.
    const IO::Info info = IO::IFF::readHeader(source, storage, nullptr);
    EXPECT_TRUE(info.tags.isEmpty());
    const auto image = IO::IFF::readImage(source, info, storage, nullptr);
    // The tag keeps the chunk's three bytes of padding. The expected string needs its length of 8,
    // as it would otherwise end at the first zero.
    EXPECT_EQ(std::string("zyl!?\0\0\0", 8), image->getTags().getTag("Creator"));
    EXPECT_EQ(1U, image->getTags().getCount());

    // An author that stands before the header leaves no tag.
    const Data before = group("CIMG", {chunk("AUTH", {'z'}), tbhd(1, 1, 0x1, 0, 1), tiles});
    EXPECT_TRUE(parse(before).image->getTags().isEmpty());
}

TEST(IFF, DepthOnly)
{
    // No pixel type, and no tile is decoded.
    const Parsed depth =
        parse(group("CIMG", {tbhd(2, 2, 0x4, 0, 1), group("TBMP", {tile(0, 0, 1, 1, {0xFF, 0xFF})})}));
    // Depth alone is accepted: the size is known and the type is None.
    EXPECT_EQ(Image::Info(2, 2, Image::Type::None, layout), depth.info.video[0].info);
}

using IFFBad = BadFile;
using IFFRefuses = BadFileTest;

TEST_P(IFFRefuses, WithText)
{
    // Each parameter holds the case's name, the file's bytes and the whole error text.
    expectRefused(parse);
}

// A header of the wrong size and a file that ends early have texts of their own; the other cases
// count as not supported. Corners are inclusive, so 2 is already outside an image of width 2. The
// huge image would need 65535 * 65535 * 8 bytes, about 34 GB. In PacketsPassTheTile, 0x03
// announces four literal bytes but the tile has one left.
INSTANTIATE_TEST_SUITE_P(
    IFF, IFFRefuses,
    ::testing::Values(
        IFFBad{"Empty", {}, "t.iff: error_file_not_supported"},
        IFFBad{"NoImageGroup", chunk("JUNK", {1}), "t.iff: error_file_not_supported"},
        IFFBad{"EmptyImageGroup", group("CIMG", {}), "t.iff: error_file_not_supported"},
        IFFBad{"ImageGroupWithoutHeader", group("CIMG", {chunk("NOTE", {})}),
               "t.iff: error_file_not_supported"},
        IFFBad{"HeaderWithoutChannels", group("CIMG", {tbhd(5, 4, 0, 0, 1)}),
               "t.iff: error_file_not_supported"},
        IFFBad{"NoWidth", group("CIMG", {tbhd(0, 4, 0x1, 0, 1)}), "t.iff: error_file_not_supported"},
        IFFBad{"NoHeight", group("CIMG", {tbhd(5, 0, 0x3, 0, 1)}), "t.iff: error_file_not_supported"},
        IFFBad{"InterleavedBitmap",
               chunk("FORM", cat({Data{'I', 'L', 'B', 'M'},
                                  chunk("BMHD", cat({be(2, 2), be(2, 2), Data(4), be(24, 1), Data(11)})),
                                  chunk("BODY", Data(12, 0x55))})),
               "t.iff: error_file_not_supported"},
        IFFBad{"RandomBytes",
               []
               {
                   Data b(300);
                   // A fixed seed gives the same bytes on every run. The product wraps at 32 bits,
                   // and the top byte is used because the low bits of such a generator repeat
                   // quickly.
                   uint32_t x = 12345;
                   for (auto& i : b)
                       i = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
                   return b;
               }(),
               "t.iff: error_file_not_supported"},
        IFFBad{"HeaderOf28Bytes", group("CIMG", {tbhd(1, 1, 0x1, 0, 1, 0, 28)}),
               "t.iff: error_reading_header"},
        IFFBad{"Compression2", group("CIMG", {tbhd(1, 1, 0x1, 0, 1, 2)}), "t.iff: error_file_not_supported"},
        IFFBad{"AlphaWithoutRGB", group("CIMG", {tbhd(1, 1, 0x2, 0, 1)}), "t.iff: error_file_not_supported"},
        IFFBad{"RGBWithFlag10", group("CIMG", {tbhd(1, 1, 0x11, 0, 1)}), "t.iff: error_file_not_supported"},
        IFFBad{"DepthWithBytes", group("CIMG", {tbhd(1, 1, 0x4, 1, 1)}), "t.iff: error_file_not_supported"},
        IFFBad{"WidthAbove16Bits", group("CIMG", {tbhd(65536, 1, 0x1, 0, 1)}),
               "t.iff: error_file_not_supported"},
        IFFBad{"HugeImageInFewBytes", group("CIMG", {tbhd(65535, 65535, 0x2003, 0, 1)}),
               "t.iff: error_file_not_supported"},
        IFFBad{"TileAtTheWidth",
               group("CIMG", {tbhd(2, 2, 0x1, 0, 1), group("TBMP", {tile(1, 0, 2, 0, Data(6))})}),
               "t.iff: error_file_not_supported"},
        IFFBad{"TileAtTheHeight",
               group("CIMG", {tbhd(2, 2, 0x1, 0, 1), group("TBMP", {tile(0, 0, 0, 2, Data(9))})}),
               "t.iff: error_file_not_supported"},
        IFFBad{"TileEndsBeforeItStarts",
               group("CIMG", {tbhd(2, 2, 0x1, 0, 1), group("TBMP", {tile(1, 0, 0, 0, Data(6))})}),
               "t.iff: error_file_not_supported"},
        IFFBad{"TileWithoutCoordinates",
               group("CIMG", {tbhd(2, 2, 0x1, 0, 1), group("TBMP", {chunk("RGBA", {0, 0})})}),
               "t.iff: error_file_not_supported"},
        IFFBad{"PacketsLeaveAByte",
               group("CIMG", {tbhd(4, 1, 0x1, 0, 1),
                              group("TBMP", {tile(0, 0, 3, 0, {0x83, 3, 0x83, 2, 0x83, 1, 0})})}),
               "t.iff: error_file_not_supported"},
        IFFBad{"PacketsPassTheTile",
               group("CIMG",
                     {tbhd(4, 1, 0x1, 0, 1), group("TBMP", {tile(0, 0, 3, 0, {0x83, 3, 0x83, 2, 0x03, 1})})}),
               "t.iff: error_file_not_supported"},
        IFFBad{"FileEndsInATile",
               []
               {
                   Data b =
                       group("CIMG", {tbhd(2, 1, 0x1, 0, 1), group("TBMP", {tile(0, 0, 1, 0, Data(6, 1))})});
                   // The tile's 14 bytes are padded with 2, so cutting 4 also takes the last two
                   // bytes of pixel data. Cutting only 2 would leave the tile whole.
                   b.resize(b.size() - 4);
                   return b;
               }(),
               "t.iff: Cannot read. The file ends early."},
        IFFBad{"FileEndsInAChunkHeader", cat({group("CIMG", {tbhd(1, 1, 0x1, 0, 1)}), Data{'F', 'O', 'R'}}),
               "t.iff: Cannot read. The file ends early."},
        IFFBad{"AuthorPastTheEnd",
               []
               {
                   Data b = group("CIMG", {tbhd(1, 1, 0x1, 0, 1), chunk("AUTH", {1})});
                   b.resize(b.size() - 4);
                   // The cut removed the author's one byte and its padding, so the last byte is
                   // now the low byte of the chunk's size. It goes from 1 to 255 with no data
                   // behind it.
                   b[b.size() - 1] = 0xFF;
                   return b;
               }(),
               "t.iff: Cannot read. The file ends early."}),
    CaseName());

// Adds nothing to its base; it gives the plugin tests their suite name.
class IFFPlugin : public Test::IOContextTest
{
};

TEST_F(IFFPlugin, ReadsFilesWithTranslatedErrors)
{
    // The name ends in .z, not .iff, and the plugin still has to read the content as an image.
    const std::string good = tempPath("plugin.z");
    writeFile(good, group("CIMG", {tbhd(1, 1, 0x1, 0, 1), chunk("AUTH", {'a', 'b', 'c', 'd'}),
                                   group("TBMP", {tile(0, 0, 0, 0, {3, 2, 1})})}));
    const auto read = readThroughPlugin<IO::IFF::Plugin>(context, good);
    ASSERT_EQ("", read.error);
    EXPECT_EQ(good, read.info.fileName);
    ASSERT_EQ(1U, read.info.video.size());
    EXPECT_EQ(Image::Type::RGB_U8, read.info.video[0].info.type);
    EXPECT_TRUE(read.info.tags.isEmpty());
    ASSERT_TRUE(read.image);
    EXPECT_EQ("IFF", read.image->getPluginName());
    // Four characters fill the chunk exactly, so this tag has no zeros at its end.
    EXPECT_EQ("abcd", read.image->getTags().getTag("Creator"));
    EXPECT_EQ(Data({1, 2, 3}), pixelsOf(*read.image));

    const std::string bad = tempPath("plugin-bad.iff");
    writeFile(bad, group("CIMG", {tbhd(1, 1, 0x1, 0, 1, 0, 28)}));
    // The plugin puts the file's path and the translated text in the error, where the direct calls
    // above give the bare message id.
    EXPECT_EQ(bad + ": " + text("error_reading_header"),
              readThroughPlugin<IO::IFF::Plugin>(context, bad).error);
}
