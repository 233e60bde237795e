/*
 * Checks the TIFF reader and writer with files from three sources: the library's own writer, plain
 * libtiff calls and ImageMagick. A TiffFixture describes a libtiff file, writeFixture puts it on
 * disk, and the tests then ask readInfo for size, type, layout and tags and readImage for the
 * pixels. Tables of cases carry the expected results, and where other decoders are at hand their
 * output is compared as well. The later tests cut, damage or rewrite files and expect an error in
 * place of an image. Two of those run their body in a child process, because it ends with _exit,
 * and in one case also lowers a limit for the whole process.
 */
#include <zylAV/IO/TIFF/TIFFRead.h>
#include <zylAV/IO/TIFF/TIFFSupport.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include "FormatTools.h"

#include <gmock/gmock.h>

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
// In libtiff these have the values 1, 32773 and 5. The round trip below relies on that when it
// looks up the names that identify prints.
const uint16_t compressions[] = {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW};

// A fixture file made with libtiff itself: the rows as the file stores
// them, plane after plane for separate planes.
struct TiffFixture
{
    // The parameters hide the members of the same name: in the initialiser list the outer name is
    // the member and the inner one the parameter. What is not listed here keeps the default given
    // at its declaration.
    TiffFixture(uint32_t width, uint32_t height, uint16_t photometric, uint16_t samples, uint16_t bits,
                const std::vector<uint8_t>& data)
        : width(width), height(height), photometric(photometric), samples(samples), bits(bits), data(data)
    {
    }
    // These setters assign and then return the object through the comma operator, so that calls
    // can be chained on a temporary inside a table of cases. The reference lives only as long as
    // that temporary, so the result has to be copied into the case, as the tables do.
    TiffFixture& withFormat(uint16_t value) { return sampleFormat = value, *this; }
    TiffFixture& withPlanes() { return planar = PLANARCONFIG_SEPARATE, *this; }
    TiffFixture& withCompression(uint16_t value) { return compression = value, *this; }
    TiffFixture& withOrientation(uint16_t value) { return orientation = value, *this; }
    TiffFixture& withStrips(uint32_t rows) { return rowsPerStrip = rows, *this; }
    TiffFixture& withColormap(const std::vector<uint16_t>& value) { return colormap = value, *this; }

    uint32_t width = 4;
    uint32_t height = 2;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t samples = 1;
    uint16_t bits = 8;
    // For scanlines the length must be the bytes of a stored row times the height, times the
    // samples if the planes are separate; writeFixture checks this. A tiled fixture leaves it
    // empty.
    std::vector<uint8_t> data;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    // Zero leaves the tag unset, and libtiff then picks the strip height itself.
    uint32_t rowsPerStrip = 0;
    // When set, writeFixture ignores the data and stores a single 16 x 16 tile of zeros.
    bool tiled = false;
    // The length has to be three times 2 to the power of bits, for instance 12 entries for a 2-bit
    // palette.
    std::vector<uint16_t> colormap; //!< Red, then green, then blue entries.
    std::string artist;
};

// The fields that describe a sample are set before the pixels, since libtiff works out the sizes
// of rows and tiles from them. A failed ASSERT leaves only this helper, not the test that called
// it.
void writeFixture(const std::string& fileName, const TiffFixture& f)
{
    IO::TIFF::disableLibraryMessages();
    ::TIFF* tiff = TIFFOpen(fileName.c_str(), "w");
    ASSERT_TRUE(tiff);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, f.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, f.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, f.orientation);
    if (f.rowsPerStrip)
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
    if (!f.colormap.empty())
    {
        // libtiff wants one pointer per colour and reads 2 to the power of the bits per sample
        // entries from each, so BITSPERSAMPLE must already be set at this point.
        const size_t n = f.colormap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, f.colormap.data(), f.colormap.data() + n,
                     f.colormap.data() + 2 * n);
    }
    if (!f.artist.empty())
        TIFFSetField(tiff, TIFFTAG_ARTIST, f.artist.c_str());
    // A copy, because the fixture is const while TIFFWriteScanline takes a pointer to writable
    // bytes.
    std::vector<uint8_t> data = f.data;
    if (f.tiled)
    {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        // TIFFTileSize depends on the tags set above: 16 x 16 pixels of one 8-bit sample make 256
        // bytes.
        std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)), 0);
        EXPECT_NE(-1, TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0));
    }
    else
    {
        // The size of a stored row in whole bytes: ten 1-bit pixels take 2. With separate planes
        // it covers one sample per pixel, so an RGB row of two 8-bit pixels takes 2 bytes and not
        // 6.
        const size_t scanline = size_t(TIFFScanlineSize(tiff));
        const uint16_t planes = PLANARCONFIG_SEPARATE == f.planar ? f.samples : 1;
        // Catches a table entry whose bytes do not fit its description. RGBSeparatePlanes, for
        // instance, needs 2 bytes x 2 rows x 3 planes = 12.
        EXPECT_EQ(scanline * f.height * planes, data.size());
        // Rows go out plane by plane and from top to bottom, the order in which the data holds
        // them, as compressed strips have to be written in sequence. In a fixture two rows high,
        // row 1 of plane 1 is stored row 1 * 2 + 1 = 3.
        for (uint16_t s = 0; s < planes; ++s)
            for (uint32_t y = 0; y < f.height; ++y)
                EXPECT_NE(-1, TIFFWriteScanline(tiff, data.data() + (s * f.height + y) * scanline, y, s));
    }
    // Closing writes the pending strip and the directory; before that the file cannot be read
    // back.
    TIFFClose(tiff);
}

std::vector<uint8_t> readPixels(const std::string& fileName)
{
    return pixelsOf(*IO::TIFF::readImage(fileName, nullptr));
}

// Copies the samples in the byte order of the machine, which is how libtiff takes 16-bit samples
// for a file opened with plain "w". On a little-endian machine 0x1234 becomes 0x34, 0x12.
std::vector<uint8_t> toBytes(const std::vector<uint16_t>& samples)
{
    std::vector<uint8_t> out(samples.size() * 2);
    memcpy(out.data(), samples.data(), out.size());
    return out;
}
} // namespace

// Writes an image of each type that the writer stores unchanged, in all three compressions, and
// reads it back. Our own reader has to return equal information, tags and pixels; after that
// ImageMagick, if it is there, has to agree for the types it is asked about.
TEST(TIFF, RoundTripOfEveryStoredTypeWithTags)
{
    TempDir dir;
    Tags tags;
    tags.setTag("Creator", "abc");
    tags.setTag("Copyright", "(c) nobody");
    // A time that does not parse as a date and a description with a line break must both come back
    // letter for letter.
    tags.setTag("Time", "not a date");
    tags.setTag("Description", "A\nB");
    for (int i = 1; i < int(Image::Type::Count); ++i)
    {
        const auto type = Image::Type(i);
        // A type that is stored as another one cannot come back equal: RGB_U10, for example, is
        // written as RGB_U16. WriteTypes covers those.
        if (IO::TIFF::getWriteType(type) != type)
            continue;
        for (uint16_t compression : compressions)
        {
            SCOPED_TRACE(getLabel(type) + " compression " + std::to_string(compression));
            const std::string fileName = dir.file("roundTrip.tif");
            // With an odd width the rows do not end on a round number of bytes: 13 RGB_U8 pixels
            // take 39. A wrong assumption about row padding would therefore shift the later rows.
            auto image = makeImage(Image::Info(13, 7, type), unsigned(i));
            IO::TIFF::write(fileName, *image, compression, tags, nullptr);

            Tags read;
            // Orientation 1 in the file: the rows come back as stored, unmirrored.
            EXPECT_EQ(Image::Info(13, 7, type), IO::TIFF::readInfo(fileName, read, nullptr));
            EXPECT_EQ(tags, read);
            auto readImage = IO::TIFF::readImage(fileName, nullptr);
            EXPECT_EQ("TIFF", readImage->getPluginName());
            // The tags come through readInfo; the image itself carries none.
            EXPECT_TRUE(readImage->getTags().isEmpty());
            EXPECT_EQ(pixelsOf(*image), pixelsOf(*readImage));

            const std::string text = identify(fileName);
            // Without text from identify there is nothing to compare. The 32-bit types also stop
            // here, with only our own round trip checked.
            if (text.empty() || Image::DataType::F32 == Image::getDataType(type) ||
                Image::DataType::U32 == Image::getDataType(type))
                continue;
            EXPECT_PRED2(contains, text, "Geometry: 13x7+0+0");
            EXPECT_PRED2(contains, text, "tiff:artist: abc");
            // Indexed by libtiff's value of the compression: 1 is None and 5 is LZW. PackBits, at
            // 32773, lies far beyond the table, so it has to be handled before the lookup.
            const char* names[] = {"", "None", "", "", "", "LZW"};
            if (COMPRESSION_PACKBITS == compression)
                EXPECT_PRED2(contains, text, "Compression: RLE");
            else
                EXPECT_PRED2(contains, text, std::string("Compression: ") + names[compression]);
            // Alpha is marked unassociated, so the other decoder takes the colour as stored.
            const uint8_t channels = Image::getChannelCount(type);
            EXPECT_EQ(samplesOf(*image, Order::Stored),
                      readImageMagick(fileName, rawFormat(channels), Image::getBitDepth(type)));
        }
    }
    // Comes after the loop so that the round trips run in any case. The skip only reports that the
    // second opinion was not available.
    if (!hasTool("identify"))
        GTEST_SKIP() << "ImageMagick is not installed: the files were not checked by another decoder";
}

// Half floats widen to 32-bit floats and 10-bit RGB to 16-bit, while types that TIFF can hold map
// to themselves. Count, which is no real type, gives None, just as None does.
TEST(TIFF, WriteTypes)
{
    const std::pair<Image::Type, Image::Type> cases[] = {
        {Image::Type::None, Image::Type::None},         {Image::Type::L_F16, Image::Type::L_F32},
        {Image::Type::LA_F16, Image::Type::LA_F32},     {Image::Type::RGB_U10, Image::Type::RGB_U16},
        {Image::Type::RGB_F16, Image::Type::RGB_F32},   {Image::Type::RGBA_F16, Image::Type::RGBA_F32},
        {Image::Type::RGBA_U32, Image::Type::RGBA_U32}, {Image::Type::L_U8, Image::Type::L_U8},
        {Image::Type::Count, Image::Type::None}};
    for (const auto& i : cases)
        EXPECT_EQ(i.second, IO::TIFF::getWriteType(i.first)) << int(i.first);
}

// Each case is a libtiff fixture together with the information and the pixel bytes expected from
// it. They vary one property at a time or combine a few, such as planes with compression and
// strips.
TEST(TIFF, ReadsStripsCompressionsAndLayouts)
{
    TempDir dir;
    const std::string fileName = dir.file("variant.tif");
    // Thirty samples rising in steps of 9; the last one, 29 * 9 = 261, wraps to 5.
    std::vector<uint8_t> grey(6 * 5);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 9);
    // The picture expected for RightTop, 5 wide and 6 high: stored column y becomes row y. Its
    // first row takes samples 0, 6, 12, 18 and 24 of the stored ones, which are 0, 54, 108, 162
    // and 216.
    std::vector<uint8_t> transposed(grey.size());
    for (size_t y = 0; y < 6; ++y)
        for (size_t x = 0; x < 5; ++x)
            transposed[y * 5 + x] = grey[x * 6 + y];
    std::vector<uint8_t> inverted(grey.size());
    std::transform(grey.begin(), grey.end(), inverted.begin(), [](uint8_t v) { return uint8_t(255 - v); });
    // Larger than the reader's window of the file's bytes, in strips of a row and of a hundred.
    std::vector<uint8_t> large(300 * 300 * 3);
    // A row has 900 bytes, so i / 900 is the row number. It makes each row start 157 above the one
    // before, modulo 256, and rows then repeat only 256 apart; without it they would repeat after
    // 64. A strip fetched from the wrong place is thus likely to show.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 7 + i / 900);
    // The bit patterns of 1.0 and 0.5 as IEEE half floats. The Half case compares them as raw
    // bits, so the reader has to hand them on without widening.
    const uint16_t half1 = 0x3C00;
    const uint16_t halfHalf = 0x3800;
    struct Case
    {
        const char* name;
        TiffFixture fixture;
        // For mirrored orientations the pixels stay as stored and the mirror flags tell how to
        // show them. Only an orientation that swaps the axes changes the size, as from 6 x 5 to 5
        // x 6.
        Image::Info info;
        // Samples interleaved by pixel even if the file keeps planes apart: 1 2 3 4, 11 12 13 14,
        // 21 22 23 24 is expected as 1 11 21, 2 12 22 and so on.
        std::vector<uint8_t> pixels;
    };
    // Narrow grey levels are scaled to the full range. In TwoBitGrey 0x1B holds 0, 1, 2, 3, which
    // times 85 give 0, 85, 170, 255. In FourBitMinIsWhite the levels 0, 15, 7 times 17 give 0,
    // 255, 119, and turned over 255, 0, 136. TenBitRGB expects a 32-bit word per pixel with red in
    // the top bits and two unused bits at the bottom: 1023 << 22 | 0 << 12 | 512 << 2 is
    // 0xFFC00800, listed here with its lowest byte first.
    std::vector<Case> cases = {
        {"Uncompressed", TiffFixture(6, 5, PHOTOMETRIC_MINISBLACK, 1, 8, grey),
         Image::Info(6, 5, Image::Type::L_U8), grey},
        // WhiteIsZero: 0 is white, so the samples are turned over; alpha stays as it is.
        {"MinIsWhite", TiffFixture(6, 5, PHOTOMETRIC_MINISWHITE, 1, 8, grey),
         Image::Info(6, 5, Image::Type::L_U8), inverted},
        {"MinIsWhite16",
         TiffFixture(2, 1, PHOTOMETRIC_MINISWHITE, 1, 16, toBytes({0, 0x1234}))
             .withCompression(COMPRESSION_LZW),
         Image::Info(2, 1, Image::Type::L_U16), toBytes({0xFFFF, 0xEDCB})},
        {"MinIsWhiteAlpha",
         TiffFixture(2, 1, PHOTOMETRIC_MINISWHITE, 2, 8, {0, 10, 200, 255}),
         Image::Info(2, 1, Image::Type::LA_U8),
         {255, 10, 55, 255}},
        {"MinIsWhiteAlpha16SeparatePlanes",
         TiffFixture(2, 1, PHOTOMETRIC_MINISWHITE, 2, 16, toBytes({1, 2, 0xFFFF, 0x8000})).withPlanes(),
         Image::Info(2, 1, Image::Type::LA_U16), toBytes({0xFFFE, 0xFFFF, 0xFFFD, 0x8000})},
        // Bilevel and other packed grey levels spread over 8 bits; ten pixels cross a byte.
        {"Bilevel",
         TiffFixture(10, 1, PHOTOMETRIC_MINISBLACK, 1, 1, {0xA5, 0x80}),
         Image::Info(10, 1, Image::Type::L_U8),
         {255, 0, 255, 0, 0, 255, 0, 255, 255, 0}},
        {"BilevelMinIsWhiteGroup4",
         TiffFixture(10, 2, PHOTOMETRIC_MINISWHITE, 1, 1, {0xA5, 0x80, 0x00, 0x00})
             .withCompression(COMPRESSION_CCITTFAX4),
         Image::Info(10, 2, Image::Type::L_U8),
         {0, 255, 0, 255, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {"TwoBitGrey",
         TiffFixture(5, 1, PHOTOMETRIC_MINISBLACK, 1, 2, {0x1B, 0x40}),
         Image::Info(5, 1, Image::Type::L_U8),
         {0, 85, 170, 255, 85}},
        {"FourBitMinIsWhite",
         TiffFixture(3, 1, PHOTOMETRIC_MINISWHITE, 1, 4, {0x0F, 0x70}),
         Image::Info(3, 1, Image::Type::L_U8),
         {255, 0, 136}},
        {"StripsOfTwoRows", TiffFixture(6, 5, PHOTOMETRIC_MINISBLACK, 1, 8, grey).withStrips(2),
         Image::Info(6, 5, Image::Type::L_U8), grey},
        {"StripsOfOneRowAcrossTheWindow", TiffFixture(300, 300, PHOTOMETRIC_RGB, 3, 8, large).withStrips(1),
         Image::Info(300, 300, Image::Type::RGB_U8), large},
        {"StripsLargerThanTheWindow", TiffFixture(300, 300, PHOTOMETRIC_RGB, 3, 8, large).withStrips(100),
         Image::Info(300, 300, Image::Type::RGB_U8), large},
        {"LZWStrips",
         TiffFixture(6, 5, PHOTOMETRIC_MINISBLACK, 1, 8, grey).withCompression(COMPRESSION_LZW).withStrips(2),
         Image::Info(6, 5, Image::Type::L_U8), grey},
        {"PackBits",
         TiffFixture(6, 5, PHOTOMETRIC_MINISBLACK, 1, 8, grey).withCompression(COMPRESSION_PACKBITS),
         Image::Info(6, 5, Image::Type::L_U8), grey},
        {"Deflate",
         TiffFixture(6, 5, PHOTOMETRIC_MINISBLACK, 1, 8, grey).withCompression(COMPRESSION_ADOBE_DEFLATE),
         Image::Info(6, 5, Image::Type::L_U8), grey},
        {"RGBSeparatePlanes",
         TiffFixture(2, 2, PHOTOMETRIC_RGB, 3, 8, {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24})
             .withPlanes()
             .withCompression(COMPRESSION_LZW)
             .withStrips(1),
         Image::Info(2, 2, Image::Type::RGB_U8),
         {1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24}},
        {"GreyAlpha16SeparatePlanes",
         TiffFixture(2, 1, PHOTOMETRIC_MINISBLACK, 2, 16, toBytes({1, 2, 0xFFFF, 0x8000})).withPlanes(),
         Image::Info(2, 1, Image::Type::LA_U16), toBytes({1, 0xFFFF, 2, 0x8000})},
        {"U32",
         TiffFixture(2, 1, PHOTOMETRIC_MINISBLACK, 1, 32, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}),
         Image::Info(2, 1, Image::Type::L_U32),
         {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Half",
         TiffFixture(2, 1, PHOTOMETRIC_MINISBLACK, 1, 16, toBytes({half1, halfHalf}))
             .withFormat(SAMPLEFORMAT_IEEEFP),
         Image::Info(2, 1, Image::Type::L_F16), toBytes({half1, halfHalf})},
        {"TenBitRGB",
         // R 1023, G 0, B 512, then R 1, G 2, B 3: 60 bits, packed most significant first.
         TiffFixture(2, 1, PHOTOMETRIC_RGB, 3, 10, {0xFF, 0xC0, 0x08, 0x00, 0x01, 0x00, 0x80, 0x30}),
         Image::Info(2, 1, Image::Type::RGB_U10),
         {0x00, 0x08, 0xC0, 0xFF, 0x0C, 0x20, 0x40, 0x00}},
        {"BottomLeft",
         TiffFixture(6, 5, PHOTOMETRIC_MINISBLACK, 1, 8, grey).withOrientation(ORIENTATION_BOTLEFT),
         Image::Info(6, 5, Image::Type::L_U8, Image::Layout(Image::Mirror(false, true))), grey},
        {"TopRight",
         TiffFixture(6, 5, PHOTOMETRIC_MINISBLACK, 1, 8, grey).withOrientation(ORIENTATION_TOPRIGHT),
         Image::Info(6, 5, Image::Type::L_U8, Image::Layout(Image::Mirror(true, false))), grey},
        // The stored rows are the picture's columns.
        {"RightTop",
         TiffFixture(6, 5, PHOTOMETRIC_MINISBLACK, 1, 8, grey).withOrientation(ORIENTATION_RIGHTTOP),
         Image::Info(5, 6, Image::Type::L_U8, Image::Layout(Image::Mirror(true, false))), transposed}};
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.name);
        // The cases share one file name; opening it with "w" drops what the case before left
        // there.
        writeFixture(fileName, i.fixture);
        Tags tags;
        EXPECT_EQ(i.info, IO::TIFF::readInfo(fileName, tags, nullptr));
        EXPECT_EQ(i.pixels, readPixels(fileName));
    }
}

// Every orientation, as ImageMagick turns the picture the right way up (-auto-orient): our image as
// shown (its mirror flags applied) is ImageMagick's. (oiiotool 2.4's --reorient swaps 5 and 7: it
// shows the first stored row as the picture's right-hand side, bottom to top, where TIFF's own
// definition of the tag and ImageMagick have it as the left-hand side, top to bottom.)
TEST(TIFF, OrientationsShowAsImageMagickTurnsThem)
{
    ZYL_REQUIRE_TOOL("convert");
    TempDir dir;
    // Width and height differ, so an orientation that wrongly swaps the axes, or fails to, already
    // shows in the size.
    const uint32_t w = 7;
    const uint32_t h = 4;
    std::vector<uint8_t> rgb(w * h * 3);
    // The 84 samples are all different, since the step 5 is odd and there are fewer than 256 of
    // them. A pixel in the wrong place therefore cannot go unnoticed.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 5 + 1);
    // Copies the image as a viewer would draw it. With mirror.x set and 7 pixels in a row, column
    // 0 is taken from column 6; mirror.y does the same with the rows. Width and height come from
    // the image, as they are swapped for some orientations.
    const auto shown = [](const Image::Image& image)
    {
        const Image::Mirror& mirror = image.getInfo().layout.mirror;
        const size_t p = image.getPixelByteCount();
        const uint16_t iw = image.getWidth();
        const uint16_t ih = image.getHeight();
        std::vector<uint8_t> out(size_t(iw) * ih * p);
        for (uint16_t y = 0; y < ih; ++y)
            for (uint16_t x = 0; x < iw; ++x)
                std::memcpy(out.data() + (size_t(y) * iw + x) * p,
                            image.getData(uint16_t(mirror.y ? ih - 1 - y : y)) +
                                size_t(mirror.x ? iw - 1 - x : x) * p,
                            p);
        return out;
    };
    // The tag's values run from 1 to 8 without a gap, so the loop meets all of them.
    for (uint16_t orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_LEFTBOT; ++orientation)
    {
        SCOPED_TRACE(orientation);
        const std::string fileName = dir.file("orientation" + std::to_string(orientation) + ".tif");
        writeFixture(fileName, TiffFixture(w, h, PHOTOMETRIC_RGB, 3, 8, rgb).withOrientation(orientation));
        const std::string upright = dir.file("upright" + std::to_string(orientation) + ".tif");
        ASSERT_TRUE(runTool("LC_ALL=C convert '" + fileName +
                            "' -set colorspace sRGB -auto-orient -compress none -depth 8 '" + upright + "'"));
        // ImageMagick's result is loaded through our own reader. That is a fair reference only if
        // the file no longer asks for mirroring, hence the check before the pixels are used.
        const auto theirs = IO::TIFF::readImage(upright, nullptr);
        ASSERT_EQ(Image::Mirror(), theirs->getInfo().layout.mirror);
        const auto ours = IO::TIFF::readImage(fileName, nullptr);
        Tags tags;
        // readInfo and readImage have to describe the same picture, mirror flags and swapped size
        // included.
        EXPECT_EQ(ours->getInfo(), IO::TIFF::readInfo(fileName, tags, nullptr));
        ASSERT_EQ(theirs->getSize(), ours->getSize());
        EXPECT_EQ(pixelsOf(*theirs), shown(*ours));
    }
}

// Compares inverted grey with another decoder's output, where the table in
// ReadsStripsCompressionsAndLayouts relies on values worked out by hand.
TEST(TIFF, WhiteIsZeroReadsAsImageMagickDecodesIt)
{
    ZYL_REQUIRE_TOOL("convert");
    TempDir dir;
    const std::string fileName = dir.file("minIsWhite.tif");
    std::vector<uint8_t> levels(7 * 3);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = uint8_t(i * 37 + 3);
    std::vector<uint16_t> wide(7 * 3);
    // The largest sample is 20 * 3011 + 5 = 60225, so nothing wraps at 16 bits.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = uint16_t(i * 3011 + 5);
    struct Case
    {
        const char* name;
        TiffFixture fixture;
        int tolerance;
    };
    // In the bilevel case seven pixels fill a byte but for its last bit. 0x5B has that spare bit
    // set, so a reader that does not start the next row on a new byte gets the wrong picture.
    const Case cases[] = {
        {"Grey8", TiffFixture(7, 3, PHOTOMETRIC_MINISWHITE, 1, 8, levels), 0},
        // ImageMagick turns 16-bit WhiteIsZero over in 8 bits: 65535 - 5 reads as 65535 there.
        {"Grey16Deflate",
         TiffFixture(7, 3, PHOTOMETRIC_MINISWHITE, 1, 16, toBytes(wide))
             .withCompression(COMPRESSION_ADOBE_DEFLATE),
         256},
        {"Bilevel", TiffFixture(7, 3, PHOTOMETRIC_MINISWHITE, 1, 1, {0xA4, 0x5B, 0xF0}), 0}};
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.name);
        writeFixture(fileName, i.fixture);
        EXPECT_EQ(
            0U, countImageMagickDifferences(*IO::TIFF::readImage(fileName, nullptr), fileName, i.tolerance));
    }
}

using TIFFFromImageMagick = MagickFixtureTest;

// The file comes from ImageMagick with the options of the parameter. An empty name means that it
// could not be made, and the test stops there instead of reading nothing.
TEST_P(TIFFFromImageMagick, ReadsAsImageMagickDecodesIt)
{
    const MagickFixture& c = GetParam();
    const std::string fileName = writeMagickFixture(c, ".tif");
    ASSERT_FALSE(fileName.empty());
    Tags tags;
    EXPECT_EQ(Image::Info(13, 7, c.type), IO::TIFF::readInfo(fileName, tags, nullptr));
    EXPECT_EQ(0U,
              countImageMagickDifferences(*IO::TIFF::readImage(fileName, nullptr), fileName, c.tolerance));
}

// Grey of 1 and 4 bits is expected as L_U8 and a palette as RGB_U8, because the reader widens
// both. JPEG is lossy and its decoders may round differently, so that case names a tolerance: 257
// is 65535 / 255, one 8-bit step on a 16-bit scale, and two such steps are allowed.
INSTANTIATE_TEST_SUITE_P(
    TIFF, TIFFFromImageMagick,
    ::testing::Values(
        MagickFixture{"Grey8", "-alpha off -colorspace Gray -depth 8 -compress none", Image::Type::L_U8},
        MagickFixture{"Grey16LZW", "-alpha off -colorspace Gray -depth 16 -compress lzw", Image::Type::L_U16},
        MagickFixture{"Grey4", "-alpha off -colorspace Gray -depth 4", Image::Type::L_U8},
        MagickFixture{"Bilevel", "-alpha off -type bilevel -depth 1 -compress none", Image::Type::L_U8},
        // ImageMagick stores faxes as WhiteIsZero.
        MagickFixture{"BilevelGroup4", "-alpha off -type bilevel -compress group4", Image::Type::L_U8},
        MagickFixture{"GreyAlpha8Deflate", "-colorspace Gray -depth 8 -compress zip", Image::Type::LA_U8},
        MagickFixture{"RGB8", "-alpha off -depth 8 -compress none", Image::Type::RGB_U8},
        MagickFixture{"RGB8LZW", "-alpha off -depth 8 -compress lzw", Image::Type::RGB_U8},
        MagickFixture{"RGB8PackBits", "-alpha off -depth 8 -compress rle", Image::Type::RGB_U8},
        MagickFixture{"RGB16Deflate", "-alpha off -depth 16 -compress zip", Image::Type::RGB_U16},
        MagickFixture{"RGB8JPEG", "-alpha off -depth 8 -compress jpeg", Image::Type::RGB_U8, 2 * 257},
        MagickFixture{"RGB8SeparatePlanes", "-alpha off -depth 8 -interlace plane -compress lzw",
                      Image::Type::RGB_U8},
        MagickFixture{"RGBA8", "-depth 8 -compress lzw", Image::Type::RGBA_U8},
        MagickFixture{"RGBA16SeparatePlanes", "-depth 16 -interlace plane -compress zip",
                      Image::Type::RGBA_U16},
        // 8-bit colours: the reader keeps the high bytes of the colour map.
        MagickFixture{"Palette", "-alpha off -depth 8 -type palette -compress none", Image::Type::RGB_U8}),
    CaseName());

// Builds a colour map whose red, green and blue can be told from the index alone, packs five
// indices at each bit depth and expects them back as RGB.
TEST(TIFF, ReadsPaletteIndicesOfEverySize)
{
    TempDir dir;
    const std::string fileName = dir.file("palette.tif");
    for (uint16_t bits : {1, 2, 4, 8})
    {
        SCOPED_TRACE(bits);
        const size_t count = size_t(1) << bits;
        // The low bytes are chosen to differ from the high ones: 0 for red, i for green and 255
        // for blue. A reader that took the wrong half of an entry would give other colours.
        std::vector<uint16_t> colormap(count * 3);
        for (size_t i = 0; i < count; ++i)
        {
            colormap[i] = uint16_t(65280 - i * 256);           // High byte 255 - i.
            colormap[count + i] = uint16_t(32768 + i);         // High byte 128.
            colormap[2 * count + i] = uint16_t(255 + i * 256); // High byte i.
        }
        // Five pixels, indices 0, 1, last, 0, 1 (of the indices there are).
        const uint8_t last = uint8_t(count - 1);
        const std::vector<uint8_t> indices = {0, uint8_t(1 % count), last, 0, uint8_t(1 % count)};
        // Rounded up to whole bytes: five pixels take 1, 2, 3 and 5 bytes at 1, 2, 4 and 8 bits.
        std::vector<uint8_t> packed((5 * bits + 7) / 8, 0);
        // The first pixel goes into the highest bits. With 2 bits the indices 0, 1, 3, 0 make
        // 0x1C, and the fifth, 1, lands in the next byte as 0x40. No index straddles two bytes,
        // since each depth divides 8.
        for (size_t i = 0; i < indices.size(); ++i)
            packed[i * bits / 8] |= uint8_t(indices[i] << (8 - bits - (i * bits) % 8));
        writeFixture(fileName,
                     TiffFixture(5, 1, PHOTOMETRIC_PALETTE, 1, bits, packed).withColormap(colormap));

        Tags tags;
        EXPECT_EQ(Image::Info(5, 1, Image::Type::RGB_U8), IO::TIFF::readInfo(fileName, tags, nullptr));
        // Follows from the high bytes above: index 3 becomes 252, 128, 3.
        std::vector<uint8_t> expected;
        for (uint8_t index : indices)
        {
            expected.push_back(uint8_t(255 - index));
            expected.push_back(128);
            expected.push_back(index);
        }
        EXPECT_EQ(expected, readPixels(fileName));
    }
}

// Signed samples keep their order and sign as floats, as oiiotool reads them: the
// largest value is 1, zero stays zero.
TEST(TIFF, SignedIntegersReadAsFloatsInTheirOrder)
{
    TempDir dir;
    const std::string fileName = dir.file("signed.tif");
    // The conversion to unsigned works modulo 65536 and so keeps the two's complement bits: -16384
    // becomes 0xC000.
    auto s16 = [](std::vector<int16_t> values)
    {
        std::vector<uint16_t> out(values.begin(), values.end());
        return toBytes(out);
    };
    struct Case
    {
        const char* name;
        TiffFixture fixture;
        Image::Type type;
        // The samples divided by the largest positive one, without clamping: -128 / 127 lies a
        // little below -1. For separate planes the stored -1, 100 and 32767, -32767 appear here
        // interleaved.
        std::vector<float> values; //!< Pixel by pixel.
    };
    const Case cases[] = {{"S8RGB",
                           TiffFixture(2, 1, PHOTOMETRIC_RGB, 3, 8, {0xC0, 0x00, 0x40, 0x80, 0x7F, 0xFF})
                               .withFormat(SAMPLEFORMAT_INT),
                           Image::Type::RGB_F32,
                           {-64 / 127.F, 0.F, 64 / 127.F, -128 / 127.F, 1.F, -1 / 127.F}},
                          {"S16GreyLZW",
                           TiffFixture(4, 1, PHOTOMETRIC_MINISBLACK, 1, 16, s16({-16384, 0, 32767, -32768}))
                               .withFormat(SAMPLEFORMAT_INT)
                               .withCompression(COMPRESSION_LZW),
                           Image::Type::L_F32,
                           {-16384 / 32767.F, 0.F, 1.F, -32768 / 32767.F}},
                          {"S16GreyAlphaSeparatePlanes",
                           TiffFixture(2, 1, PHOTOMETRIC_MINISBLACK, 2, 16, s16({-1, 100, 32767, -32767}))
                               .withFormat(SAMPLEFORMAT_INT)
                               .withPlanes(),
                           Image::Type::LA_F32,
                           {-1 / 32767.F, 1.F, 100 / 32767.F, -1.F}}};
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.name);
        writeFixture(fileName, i.fixture);
        Tags tags;
        const Image::Info info = IO::TIFF::readInfo(fileName, tags, nullptr);
        EXPECT_EQ(Image::Info(i.fixture.width, 1, i.type), info);
        const auto image = IO::TIFF::readImage(fileName, nullptr);
        std::vector<float> values(i.values.size());
        // Must hold before the copy, which takes its length from the image and would otherwise run
        // past the end of values.
        ASSERT_EQ(values.size() * sizeof(float), image->getDataByteCount());
        memcpy(values.data(), image->getData(), image->getDataByteCount());
        EXPECT_EQ(i.values, values);

        // An empty result means that there is no dump to compare with; the exact comparison above
        // has been made by then.
        const auto dumped = dumpOIIO(fileName);
        if (dumped.empty())
            continue;
        std::vector<double> theirs;
        for (const auto& pixel : dumped)
            theirs.insert(theirs.end(), pixel.scaled.begin(), pixel.scaled.end());
        ASSERT_EQ(values.size(), theirs.size());
        for (size_t v = 0; v < values.size(); ++v)
            EXPECT_NEAR(theirs[v], values[v], 1e-6) << v;
    }
}

TEST(TIFF, PaletteLoadTakesTheHighBytes)
{
    const uint16_t red[] = {65280, 32768, 255};
    const uint16_t green[] = {1, 2, 3};
    const uint16_t blue[] = {0xABCD, 0, 0xFFFF};
    // The indices lie at the start of the very buffer that receives the colours, so they must be
    // read before they are overwritten. Index 2 gives the high bytes 0, 0, 255, index 0 gives 255,
    // 0, 0xAB and index 1 gives 128, 0, 0.
    uint8_t row[9] = {2, 0, 1};
    IO::TIFF::paletteLoad(row, 3, 1, red, green, blue);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255, 0, 0xAB, 128, 0, 0}), std::vector<uint8_t>(row, row + 9));
}

TEST(TIFF, RefusedFiles)
{
    TempDir dir;
    const std::string fileName = dir.file("bad.tif");
    struct Case
    {
        const char* name;
        TiffFixture fixture;
        // The part of the message after the file name and a colon.
        std::string error;
    };
    std::vector<uint8_t> rgb32(4 * 2 * 12, 0);
    TiffFixture tiled(16, 16, PHOTOMETRIC_MINISBLACK, 1, 8, {});
    tiled.tiled = true;
    // Each fixture is a valid file for libtiff, with as many bytes as its description asks for, so
    // that the refusal comes from our reader. TenBitPlanes, for example, needs 4 x 10 bits = 5
    // bytes per plane, 15 in all. TooWide goes beyond 65535, the largest width that a uint16_t can
    // hold.
    const std::vector<Case> cases = {
        // Signed 32-bit integers have no faithful place among the image types.
        {"S32", TiffFixture(4, 2, PHOTOMETRIC_RGB, 3, 32, rgb32).withFormat(SAMPLEFORMAT_INT),
         "error_unsupported_image_type"},
        {"SignedWhiteIsZero",
         TiffFixture(4, 2, PHOTOMETRIC_MINISWHITE, 1, 8, std::vector<uint8_t>(8))
             .withFormat(SAMPLEFORMAT_INT),
         "error_unsupported_image_type"},
        // Refused with the file's information, not only at its first frame.
        {"Tiled", tiled, "error_tiff_tiled"},
        {"CMYK", TiffFixture(4, 2, PHOTOMETRIC_SEPARATED, 4, 8, std::vector<uint8_t>(32)),
         "error_unsupported_image_type"},
        {"FiveSamples", TiffFixture(4, 2, PHOTOMETRIC_RGB, 5, 8, std::vector<uint8_t>(40)),
         "error_unsupported_image_type"},
        {"SixteenBitPalette",
         TiffFixture(2, 1, PHOTOMETRIC_PALETTE, 1, 16, std::vector<uint8_t>(4))
             .withColormap(std::vector<uint16_t>(3 * 65536)),
         "error_unsupported_image_type"},
        {"TenBitPlanes", TiffFixture(4, 1, PHOTOMETRIC_RGB, 3, 10, std::vector<uint8_t>(15)).withPlanes(),
         "error_unsupported_image_type"},
        {"TooWide", TiffFixture(70000, 1, PHOTOMETRIC_MINISBLACK, 1, 8, std::vector<uint8_t>(70000)),
         "error_unsupported_file"}};
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.name);
        writeFixture(fileName, i.fixture);
        Tags tags;
        EXPECT_EQ(fileName + ": " + i.error, errorOf([&] { IO::TIFF::readInfo(fileName, tags, nullptr); }));
    }

    writeFixture(fileName, tiled);
    EXPECT_EQ(fileName + ": error_tiff_tiled", errorOf([&] { IO::TIFF::readImage(fileName, nullptr); }));

    // A directory announcing gigabytes of pixels in a file of a few hundred bytes.
    auto image = makeImage(Image::Info(64, 64, Image::Type::RGBA_F32));
    IO::TIFF::write(fileName, *image, COMPRESSION_LZW, Tags(), nullptr);
    {
        ::TIFF* tiff = TIFFOpen(fileName.c_str(), "r+");
        ASSERT_TRUE(tiff);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 65535);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 65535);
        // Stores the changed size in the directory while the strips still hold the data of 64 x 64
        // pixels. At 16 bytes a pixel the file now claims about 68 gigabytes.
        TIFFRewriteDirectory(tiff);
        TIFFClose(tiff);
    }
    EXPECT_EQ(fileName + ": error_incomplete_file", errorOf([&] { IO::TIFF::readImage(fileName, nullptr); }));

    // An empty file, and a bare header whose first directory is said to start at byte 8, which is
    // exactly where the file ends.
    for (const auto& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}})
    {
        writeFile(fileName, bytes);
        EXPECT_EQ(fileName + ": error_file_open", errorOf([&] { IO::TIFF::readImage(fileName, nullptr); }));
    }
}

// Another program cuts the file short and writes it again while it is read, as a
// renderer does to the folder that a thumbnail browser shows: each read gives the
// image or an error, and the process lives on.
TEST(TIFF, FileCutShortWhileReadFailsTheRead)
{
    TempDir dir;
    const std::string fileName = dir.file("churn.tif");
    auto image = makeImage(Image::Info(512, 512, Image::Type::RGBA_U8));
    IO::TIFF::write(fileName, *image, COMPRESSION_NONE, Tags(), nullptr);
    const std::vector<uint8_t> bytes = readFile(fileName);
    // Runs in the child process of EXPECT_EXIT below. One thread keeps cutting and restoring the
    // file while the other reads it.
    auto churn = [&]
    {
        // Opened without O_TRUNC, so the file stays whole until the first cut.
        const int fd = ::open(fileName.c_str(), O_WRONLY);
        std::atomic<bool> done(false);
        std::thread cutter(
            [&]
            {
                // The pauses after the cut and after the restoring give the reads a chance to meet
                // the file in either state and in between. Exit code 2 marks a failure of the
                // test's own file handling, not of the reader.
                while (!done)
                {
                    // The header and the start of the pixels stay; the directory at the end goes.
                    if (ftruncate(fd, 4096) != 0)
                        _exit(2);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    if (pwrite(fd, bytes.data(), bytes.size(), 0) < 0)
                        _exit(2);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        // The number of failures depends on timing, so it is printed but not checked. A crash
        // would end the child by a signal, and ExitedWithCode(0) would not match.
        size_t failures = 0;
        for (int i = 0; i < 300; ++i)
        {
            try
            {
                IO::TIFF::readImage(fileName, nullptr);
            }
            catch (const std::exception&)
            {
                ++failures;
            }
        }
        // Has to come before the join, which would otherwise wait forever. The join in turn has to
        // come before the locals that the thread uses by reference go away.
        done = true;
        cutter.join();
        fprintf(stderr, "%zu of 300 reads failed\n", failures);
        _exit(0);
    };
    EXPECT_EXIT(churn(), ::testing::ExitedWithCode(0), "reads failed");
}

TEST(TIFF, DamagedDataFailsTheRow)
{
    TempDir dir;
    const std::string fileName = dir.file("damaged.tif");
    auto image = makeImage(Image::Info(64, 64, Image::Type::RGB_U8));
    IO::TIFF::write(fileName, *image, COMPRESSION_LZW, Tags(), nullptr);
    // The compressed data follows the 8-byte file header; the directory stays intact.
    auto bytes = readFile(fileName);
    // Ones throughout read as the 9-bit code 511, whereas an LZW strip in TIFF opens with the
    // clear code 256. The file must have at least 200 bytes for this fill.
    std::fill(bytes.begin() + 8, bytes.begin() + 200, uint8_t(0xFF));
    writeFile(fileName, bytes);
    Tags tags;
    // The information does not depend on the pixel data, so it still reads; only the decoding of
    // the rows fails.
    EXPECT_EQ(Image::Info(64, 64, Image::Type::RGB_U8), IO::TIFF::readInfo(fileName, tags, nullptr));
    EXPECT_EQ(fileName + ": error_read_scanline", errorOf([&] { IO::TIFF::readImage(fileName, nullptr); }));
}

TEST(TIFF, WriteFailures)
{
    TempDir dir;
    auto image = makeImage(Image::Info(16, 16, Image::Type::RGBA_U8));
    const std::string missing = dir.file("missing/out.tif");
    EXPECT_EQ(missing + ": error_file_open No such file or directory",
              errorOf([&] { IO::TIFF::write(missing, *image, COMPRESSION_LZW, Tags(), nullptr); }));

    // A disk that fills up after the file header: the data and the directory
    // are written only when the file is finished.
    const std::string full = dir.file("full.tif");
    // Runs in a child process, because the signal setting and the size limit hold for the whole
    // process and would disturb later tests.
    auto writeToFullDisk = [&]
    {
        // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the
        // write fail with an error code, which the writer can report.
        signal(SIGXFSZ, SIG_IGN);
        // Sixteen bytes leave room for the 8-byte file header but not for the pixels.
        struct rlimit limit = {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string error =
            errorOf([&] { IO::TIFF::write(full, *image, COMPRESSION_LZW, Tags(), nullptr); });
        fprintf(stderr, "%s\n", error.c_str());
        // With the system's reason: the limit stands for a full disk here.
        _exit(full + ": error_file_write File too large" == error ? 0 : 1);
    };
    EXPECT_EXIT(writeToFullDisk(), ::testing::ExitedWithCode(0), "");
}
