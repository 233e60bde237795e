/*
 * Checks PNG reading and writing by sending small images through temporary files and comparing the
 * outcome with what libpng, ImageMagick or hand-built bytes say it should be. Reading tests take a
 * fixture that libpng writes, or a valid file with bytes altered, cut off or appended, and compare
 * the info, pixels, warnings or error text that come back. Writing tests read the result back,
 * have ImageMagick decode it where it is installed, or compare it byte for byte with libpng's
 * output. Samples of 16 bits are big-endian in the file but little-endian in the expected pixels,
 * so many tables here show byte pairs reversed.
 */
#include <zylAV/IO/PNG/PNGFilter.h>
#include <zylAV/IO/PNG/PNGRead.h>
#include <zylAV/IO/PNG/PNGWrite.h>

#include "FormatTools.h"

#include <gmock/gmock.h>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <set>

#include <sys/resource.h>
#include <unistd.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
// A fixture file made with libpng itself: rows as the file stores them
// (16-bit samples big-endian, low bit depths packed).
struct PngFixture
{
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_GRAY;
    int bitDepth = 8;
    int interlace = PNG_INTERLACE_NONE;
    // One entry per image row from top to bottom, each at full width even for an interlaced file,
    // because libpng itself picks the pixels that belong to each pass.
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    // Alpha for the first palette entries. The list may be shorter than the palette: entries
    // beyond its end are opaque.
    std::vector<uint8_t> paletteAlpha;
    bool greyKey = false; //!< A tRNS chunk making grey value 0x1234 (16-bit) transparent.
    std::string text;     //!< A tEXt chunk after the image data.
};

// Returns false when the file cannot be opened, when libpng reports an error, or when the final
// flush fails. The fixture must hold as many rows as its height, each long enough for its width,
// since nothing here checks that.
bool writeFixture(const std::string& fileName, PngFixture& fixture)
{
    FILE* f = fopen(fileName.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler of our own, libpng reports an error by jumping back to this point with
    // a nonzero value, and the branch then frees both structures and closes the file. Keep objects
    // with destructors out of the code below: a jump across them is undefined behaviour.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colorType,
                 fixture.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), int(fixture.palette.size()));
    png_color_16 key = {};
    key.gray = 0x1234;
    // A file has one tRNS chunk at most, and its form depends on the colour type: a list of alphas
    // for a palette, a single key colour for grey. The alpha list wins if a fixture sets both.
    if (!fixture.paletteAlpha.empty())
        png_set_tRNS(png, info, fixture.paletteAlpha.data(), int(fixture.paletteAlpha.size()), nullptr);
    else if (fixture.greyKey)
        png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    // Gives 7 for Adam7 and 1 for a file without interlacing. The full set of rows has to be
    // handed over again for each pass, hence the nested loops.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (auto& row : fixture.rows)
            png_write_row(png, row.data());
    png_text text = {};
    // The text is set only after png_write_info has run, so png_write_end is what writes it,
    // behind the image data.
    if (!fixture.text.empty())
    {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>(fixture.text.c_str());
        png_set_text(png, info, &text, 1);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Bytes still in the stream's buffer are written here, so a failure to close counts as a
    // failure to write.
    return 0 == fclose(f);
}

// The CRC-32 that PNG uses, worked out bit by bit without a table: the register starts with all
// bits set and is inverted at the end. No data gives 0, and the four letters IEND alone give
// 0xAE426082.
uint32_t crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // Moves the byte out through the low end, one bit per turn, folding in the polynomial
        // whenever the bit that leaves is 1.
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// Appends length, type, data and CRC. The type must have four characters. The length counts the
// data alone, so a 13-byte IHDR starts with 0, 0, 0, 13 and takes 25 bytes in all.
void addChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    const uint32_t size = uint32_t(data.size());
    const uint8_t length[] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    out.insert(out.end(), length, length + 4);
    // Taken after the length has been added, because the CRC covers the type and the data but not
    // the length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc = crc32(out.data() + start, out.size() - start);
    const uint8_t crcBytes[] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    out.insert(out.end(), crcBytes, crcBytes + 4);
}

// A header and a few bytes of image data: enough for the header to be read.
std::vector<uint8_t> headerOnly(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Width and height go in big-endian, followed by depth and colour type. The three closing
    // zeros are the compression method, the filter method and no interlacing.
    addChunk(out, "IHDR",
             {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
              uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), bitDepth,
              colorType, 0, 0, 0});
    addChunk(out, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});
    addChunk(out, "IEND", {});
    return out;
}

// For files that should read without complaint. A warning fails the calling test but the image is
// still returned.
std::shared_ptr<Image::Image> readBack(const std::string& fileName)
{
    std::vector<std::string> warnings;
    auto out = IO::PNG::readImage(fileName, nullptr, warnings);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    return out;
}
} // namespace

TEST(PNG, RoundTripOfEveryStoredType)
{
    TempDir dir;
    const Image::Type types[] = {Image::Type::L_U8,    Image::Type::L_U16,   Image::Type::LA_U8,
                                 Image::Type::LA_U16,  Image::Type::RGB_U8,  Image::Type::RGB_U16,
                                 Image::Type::RGBA_U8, Image::Type::RGBA_U16};
    // The same file name serves each type, so a write has to replace the previous file completely.
    for (auto type : types)
    {
        SCOPED_TRACE(getLabel(type));
        const std::string fileName = dir.file("roundTrip.png");
        // An odd width, so that a row size taken from the wrong type shows.
        auto image = makeImage(Image::Info(13, 7, type), unsigned(type));
        std::vector<std::string> warnings;
        IO::PNG::write(fileName, *image, nullptr, warnings);
        EXPECT_TRUE(warnings.empty());

        EXPECT_EQ(image->getInfo(), IO::PNG::readInfo(fileName, nullptr));
        auto read = readBack(fileName);
        EXPECT_EQ("PNG", read->getPluginName());
        EXPECT_EQ(pixelsOf(*image), pixelsOf(*read));

        // The file itself, as another decoder sees it.
        const uint8_t depth = Image::getBitDepth(type);
        const std::string text = identify(fileName);
        // Without identify's output the comparison with another decoder is left out for this type,
        // while the round trip above has already been checked.
        if (text.empty())
            continue;
        EXPECT_PRED2(contains, text, "Geometry: 13x7+0+0");
        EXPECT_PRED2(contains, text, std::to_string(depth) + "-bit");
        // Order::Stored asks for the samples as the file lays them out, to match the raw samples
        // ImageMagick gives at the same channel count and depth.
        EXPECT_EQ(samplesOf(*image, Order::Stored),
                  readImageMagick(fileName, rawFormat(Image::getChannelCount(type)), depth));
    }
    // Stands after the loop so that the round trips run in any case; the skip only reports that
    // the second opinion was not available.
    if (!hasTool("identify"))
        GTEST_SKIP() << "ImageMagick is not installed: the files were not checked by another decoder";
}

// libpng, left to choose each row's filter, writes the same bytes as the writer: pictures that
// draw every one of the five filters, with the first and the last rows, in every stored type and
// in the sizes for which libpng tries fewer filters (one pixel wide or high).
TEST(PNG, WritesTheBytesOfLibpngsOwnFilterChoice)
{
    struct Picture
    {
        const char* name;
        // Here x counts bytes along the row, not pixels, so one picture serves each pixel size.
        // The lambdas must stay without captures to convert to this plain function pointer.
        uint8_t (*byte)(size_t x, size_t y);
    };
    const Picture pictures[] = {
        {"noise", [](size_t x, size_t y) { return uint8_t((x * 7919 + y * 104729) * 2654435761U >> 13); }},
        // Bytes zlib cannot shrink, so that the larger sizes fill several IDAT chunks.
        {"hash",
         [](size_t x, size_t y)
         {
             uint32_t v = uint32_t(x) * 0x9E3779B1U ^ uint32_t(y) * 0x85EBCA77U;
             v ^= v >> 15;
             v *= 0x2C1B3C6DU;
             v ^= v >> 12;
             return uint8_t(v >> 24);
         }},
        {"across", [](size_t x, size_t) { return uint8_t(x * 3); }},
        {"down", [](size_t, size_t y) { return uint8_t(y * 37 + 5); }},
        {"slope", [](size_t x, size_t y) { return uint8_t(x * 2 + y * 3); }},
        {"bowl", [](size_t x, size_t y) { return uint8_t((x * x + y * y) / 7); }},
        {"bars", [](size_t x, size_t y) { return uint8_t(0 == y % 5   ? 0
                                                         : x % 40 < 8 ? 255
                                                                      : 128); }},
        {"flat", [](size_t, size_t) { return uint8_t(200); }},
        // Each byte the mean of the bytes left of it and above it, rounded down, as Average predicts
        // one-byte pixels.
        {"means",
         [](size_t x, size_t y)
         {
             // Built once, as each value depends on its left and upper neighbours. The 64 rows of
             // 1024 bytes are just enough for the largest case, 128x64 RGBA_U16, whose rows take
             // 128 * 4 * 2 = 1024 bytes. A larger size in the list below needs a larger table.
             static const auto table = []
             {
                 std::vector<std::vector<uint8_t>> out(64, std::vector<uint8_t>(1024));
                 // Runs left to right and top to bottom, so both neighbours are ready. The first
                 // row and column seed it: [0][1] is 89 and [1][0] is 53, which makes [1][1] (53 +
                 // 89) / 2 = 71.
                 for (size_t j = 0; j < out.size(); ++j)
                     for (size_t i = 0; i < out[j].size(); ++i)
                         out[j][i] = 0 == i || 0 == j ? uint8_t(i * 89 + j * 53)
                                                      : uint8_t((out[j][i - 1] + out[j - 1][i]) / 2);
                 return out;
             }();
             return table[y][x];
         }},
        {"zeros", [](size_t, size_t) { return uint8_t(0); }}};
    const Image::Type types[] = {Image::Type::L_U8,    Image::Type::L_U16,   Image::Type::LA_U8,
                                 Image::Type::LA_U16,  Image::Type::RGB_U8,  Image::Type::RGB_U16,
                                 Image::Type::RGBA_U8, Image::Type::RGBA_U16};
    // Beyond 16 KiB libpng keeps zlib's full window and the data fills several IDAT chunks; below
    // it the window shrinks, down to the least zlib has for the tiniest.
    const std::pair<uint16_t, uint16_t> sizes[] = {{61, 23}, {128, 64}, {1, 9}, {9, 1}, {2, 2}, {3, 2}};
    // Indexed by channel count less one, so the order has to remain grey, grey with alpha, RGB,
    // RGBA.
    const int colorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
    TempDir dir;
    // Collects the filters chosen over all the pictures, types and sizes, for the check after the
    // loops.
    std::set<int> chosen;
    for (const auto& picture : pictures)
        for (auto type : types)
            for (const auto& size : sizes)
            {
                SCOPED_TRACE(std::string(picture.name) + " " + getLabel(type) + " " +
                             std::to_string(size.first) + "x" + std::to_string(size.second));
                auto image = Image::Image::create(Image::Info(size.first, size.second, type));
                const size_t channels = Image::getChannelCount(type);
                const size_t sampleBytes = Image::getBitDepth(type) / 8;
                // Bytes of one row without padding: 61 pixels of RGB_U16 take 61 * 3 * 2 = 366.
                // The offsets into the image data below rely on rows lying directly behind one
                // another.
                const size_t rowBytes = size.first * channels * sampleBytes;
                PngFixture fixture{size.first,
                                   size.second,
                                   colorTypes[channels - 1],
                                   int(sampleBytes * 8),
                                   PNG_INTERLACE_NONE,
                                   {},
                                   {},
                                   {},
                                   false,
                                   ""};
                for (uint16_t y = 0; y < size.second; ++y)
                {
                    std::vector<uint8_t> stored(rowBytes);
                    for (size_t i = 0; i < rowBytes; ++i)
                        stored[i] = picture.byte(i, y);
                    // The image holds 16-bit samples in the machine's order, the file big-endian.
                    uint8_t* data = image->getData() + y * rowBytes;
                    // For 16-bit samples i ^ 1 swaps the two bytes of each pair: index 0 takes
                    // byte 1 and index 1 takes byte 0, so a stored 0x12 0x34 lies in memory as
                    // 0x34 0x12. This presumes a little-endian machine. The row then has an even
                    // length, so i ^ 1 stays inside it.
                    for (size_t i = 0; i < rowBytes; ++i)
                        data[i] = 2 == sampleBytes ? stored[i ^ 1] : stored[i];
                    // The filter choice needs the row above, which is still the last one in the
                    // fixture because the current row is added only afterwards. The first row has
                    // none and is left out of the tally.
                    if (y > 0)
                        chosen.insert(IO::PNG::chooseFilter(stored.data(), fixture.rows.back().data(),
                                                            rowBytes, channels * sampleBytes));
                    fixture.rows.push_back(stored);
                }
                const std::string ours = dir.file("ours.png");
                const std::string theirs = dir.file("libpng.png");
                std::vector<std::string> warnings;
                IO::PNG::write(ours, *image, nullptr, warnings);
                EXPECT_TRUE(warnings.empty());
                ASSERT_TRUE(writeFixture(theirs, fixture));
                // Whole files are compared, so chunk sizes, zlib settings and compressed bytes
                // have to agree with libpng as well as the filters.
                EXPECT_EQ(readFile(theirs), readFile(ours));
            }
    // Guards the pictures themselves: if a change to them left one of the filters unused, equal
    // files would no longer say anything about it. The expected values are libpng's flag
    // constants, not the numbers 0 to 4 that a file stores in front of its rows.
    EXPECT_EQ(
        std::set<int>({PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH}),
        chosen);
}

TEST(PNG, WriteTypes)
{
    // Pairs of the type asked for and the type to write. Channels are kept, 8-bit types stay as
    // they are, and the deeper integer and float types listed become 16-bit: RGB_U10 gives
    // RGB_U16. None and Count have no counterpart and give None.
    const std::pair<Image::Type, Image::Type> cases[] = {
        {Image::Type::None, Image::Type::None},       {Image::Type::L_U8, Image::Type::L_U8},
        {Image::Type::L_F16, Image::Type::L_U16},     {Image::Type::L_U32, Image::Type::L_U16},
        {Image::Type::LA_F32, Image::Type::LA_U16},   {Image::Type::RGB_U10, Image::Type::RGB_U16},
        {Image::Type::RGB_F32, Image::Type::RGB_U16}, {Image::Type::RGB_U32, Image::Type::RGB_U16},
        {Image::Type::RGBA_U8, Image::Type::RGBA_U8}, {Image::Type::RGBA_F16, Image::Type::RGBA_U16},
        {Image::Type::Count, Image::Type::None}};
    for (const auto& i : cases)
        EXPECT_EQ(i.second, IO::PNG::getWriteType(i.first)) << int(i.first);
}

// A fixture and what the reader makes of it.
struct LayoutCase
{
    const char* name;
    PngFixture fixture;
    Image::Type type;
    // The expected bytes in memory, after unpacking and palette lookup, with the low byte of a
    // 16-bit sample first.
    std::vector<uint8_t> pixels;
};

// Checks the info and the pixels separately, as they come from two separate calls. A fixture that
// cannot be written ends only this function, so the caller's loop goes on with the next case.
void expectReadAs(const std::string& fileName, LayoutCase& c)
{
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFixture(fileName, c.fixture));
    EXPECT_EQ(Image::Info(uint16_t(c.fixture.width), uint16_t(c.fixture.height), c.type),
              IO::PNG::readInfo(fileName, nullptr));
    EXPECT_EQ(c.pixels, pixelsOf(*readBack(fileName)));
}

TEST(PNG, ReadsTheExpandedLayouts)
{
    TempDir dir;
    const std::string fileName = dir.file("variant.png");
    const std::vector<png_color> palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {255, 0, 128}};
    // Worked out by hand. 0x1B is 00 01 10 11 in bits, thus palette entries 0 to 3, and the fourth
    // is opaque because only three alphas are given. The bits of 0xA5 0x80 become 0 or 255, and
    // the last six are padding. The 4-bit values 0, 15 and 8 are scaled by 17 to 0, 255 and 136.
    // Grey 0x1234 equals the key and gets alpha 0, while 0xABCD gets 0xFFFF.
    const LayoutCase cases[] = {
        {"PaletteWithTransparency",
         {4, 1, PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, {{0x1B}}, palette, {0, 128, 255}, false, ""},
         Image::Type::RGBA_U8,
         {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 255, 0, 128, 255}},
        {"Palette",
         {3, 1, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, {{3, 0, 1}}, palette, {}, false, ""},
         Image::Type::RGB_U8,
         {255, 0, 128, 10, 20, 30, 40, 50, 60}},
        {"GreyAlpha",
         {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, {{1, 2, 3, 4}}, {}, {}, false, ""},
         Image::Type::LA_U8,
         {1, 2, 3, 4}},
        {"OneBitGrey",
         {10, 1, PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, {{0xA5, 0x80}}, {}, {}, false, ""},
         Image::Type::L_U8,
         {255, 0, 255, 0, 0, 255, 0, 255, 255, 0}},
        {"FourBitGrey",
         {3, 1, PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE, {{0x0F, 0x80}}, {}, {}, false, ""},
         Image::Type::L_U8,
         {0, 255, 136}},
        {"SixteenBitGreyWithKey",
         {2, 1, PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, {{0x12, 0x34, 0xAB, 0xCD}}, {}, {}, true, ""},
         Image::Type::LA_U16,
         {0x34, 0x12, 0, 0, 0xCD, 0xAB, 0xFF, 0xFF}},
        {"SixteenBitRGB",
         {1,
          2,
          PNG_COLOR_TYPE_RGB,
          16,
          PNG_INTERLACE_NONE,
          {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
          {},
          {},
          false,
          ""},
         Image::Type::RGB_U16,
         {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11}}};
    // Taken by copy because the table is const, while expectReadAs wants a case it may change.
    for (auto i : cases)
        expectReadAs(fileName, i);
}

// An interlaced (Adam7) file holds its pixels in seven passes, of which small images have some
// empty: every pixel of every pass lands where it belongs, also after the expansion of low bit
// depths and the swap of 16-bit samples.
TEST(PNG, InterlacedFilesReadWhole)
{
    TempDir dir;
    const std::string fileName = dir.file("interlaced.png");
    std::vector<LayoutCase> cases;

    // Large enough for each of the seven passes to hold at least one pixel.
    LayoutCase grey{"Grey13x7",
                    {13, 7, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_ADAM7, {}, {}, {}, false, ""},
                    Image::Type::L_U8,
                    {}};
    for (uint8_t y = 0; y < 7; ++y)
    {
        grey.fixture.rows.emplace_back();
        for (uint8_t x = 0; x < 13; ++x)
        {
            // Values run from 0 to 6 * 13 + 12 = 90 without repeating, so a pixel put in the wrong
            // place shows.
            grey.fixture.rows.back().push_back(uint8_t(y * 13 + x));
            grey.pixels.push_back(uint8_t(y * 13 + x));
        }
    }
    cases.push_back(grey);

    // With three rows the third pass, which starts at row 4, is empty. Each row is ten pixels in
    // two bytes: 0x0F 0x40 reads as four zeros, four ones, a zero and a one.
    cases.push_back({"OneBitGrey10x3",
                     {10,
                      3,
                      PNG_COLOR_TYPE_GRAY,
                      1,
                      PNG_INTERLACE_ADAM7,
                      {{0xA5, 0x80}, {0x0F, 0x40}, {0xFF, 0xC0}},
                      {},
                      {},
                      false,
                      ""},
                     Image::Type::L_U8,
                     {255, 0,   255, 0, 0,   255, 0,   255, 255, 0,   0,   0,   0,   0,   255,
                      255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}});

    // With three columns the second pass, which starts at column 4, is empty.
    LayoutCase rgb{"SixteenBitRGB3x9",
                   {3, 9, PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_ADAM7, {}, {}, {}, false, ""},
                   Image::Type::RGB_U16,
                   {}};
    for (uint8_t y = 0; y < 9; ++y)
    {
        rgb.fixture.rows.emplace_back();
        for (uint8_t x = 0; x < 3 * 3; ++x)
        {
            // The high byte ends at 8 * 9 + 8 = 80 and the low byte is never below 175, so the two
            // always differ and a missing swap shows in any sample.
            const uint8_t high = uint8_t(y * 9 + x);
            const uint8_t low = uint8_t(255 - high);
            rgb.fixture.rows.back().insert(rgb.fixture.rows.back().end(), {high, low});
            rgb.pixels.insert(rgb.pixels.end(), {low, high});
        }
    }
    cases.push_back(rgb);

    // Only the first pass has a pixel here; the other six are empty.
    cases.push_back(
        {"OnePixel",
         {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7, {{1, 2, 3, 4}}, {}, {}, false, ""},
         Image::Type::RGBA_U8,
         {1, 2, 3, 4}});
    for (auto& i : cases)
        expectReadAs(fileName, i);
}

TEST(PNG, DamagedTrailingChunkIsAWarning)
{
    TempDir dir;
    const std::string fileName = dir.file("warning.png");
    PngFixture fixture{2, 1, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, {{7, 9}}, {}, {}, false, "hello"};
    ASSERT_TRUE(writeFixture(fileName, fixture));
    auto bytes = readFile(fileName);
    const std::string text = "hello";
    // The text is stored uncompressed, so it can be found in the file as it is. Changing one
    // letter without renewing the CRC makes the chunk invalid while the image data before it stays
    // whole.
    auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    ASSERT_NE(bytes.end(), at);
    *at = 'j';
    writeFile(fileName, bytes);

    std::vector<std::string> warnings;
    auto image = IO::PNG::readImage(fileName, nullptr, warnings);
    EXPECT_EQ((std::vector<uint8_t>{7, 9}), pixelsOf(*image));
    ASSERT_EQ(1U, warnings.size());
    EXPECT_THAT(warnings[0], HasSubstr("CRC"));
}

// The CRC of each chunk is what tells damaged image data: zlib's Adler-32 of the inflated rows
// is not checked again. A file whose Adler-32 alone is wrong, which only a faulty writer makes,
// reads as its data says.
TEST(PNG, ImageDataIsCheckedByTheChunksCRC)
{
    TempDir dir;
    const std::string fileName = dir.file("idat.png");
    const std::vector<std::vector<uint8_t>> rows = {{7, 9}, {11, 13}};
    PngFixture fixture{2, 2, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, rows, {}, {}, false, ""};
    ASSERT_TRUE(writeFixture(fileName, fixture));
    // Each case starts from this untouched copy, so the damages do not add up.
    const auto original = readFile(fileName);
    const std::string type = "IDAT";
    const auto at = std::search(original.begin(), original.end(), type.begin(), type.end());
    ASSERT_NE(original.end(), at);
    const size_t typeStart = size_t(at - original.begin());
    // The chunk's length is the four big-endian bytes right in front of its type.
    const size_t dataSize = size_t(original[typeStart - 4]) << 24 | size_t(original[typeStart - 3]) << 16 |
                            size_t(original[typeStart - 2]) << 8 | size_t(original[typeStart - 1]);
    // The index just behind the data, where the chunk's four CRC bytes begin. Counting back from
    // it, 1 is the last data byte, which is the last byte of the Adler-32.
    const size_t dataEnd = typeStart + 4 + dataSize;
    // A zlib stream has a two-byte header and a four-byte Adler-32, so only above six bytes is
    // there compressed data between them. It also keeps dataSize - 3 from wrapping round.
    ASSERT_GT(dataSize, 6U);

    struct Damage
    {
        const char* name;
        size_t at; //!< The damaged byte, counted back from the end of the chunk's data.
        // Whether the chunk gets a CRC that fits the damaged data, which leaves the Adler-32 as
        // the only thing wrong.
        bool crcRewritten;
    };
    const Damage cases[] = {
        {"CompressedByte", dataSize - 3, false}, {"AdlerByte", 1, false}, {"AdlerByteWithItsCRC", 1, true}};
    for (const auto& i : cases)
    {
        SCOPED_TRACE(i.name);
        auto bytes = original;
        // XOR with a nonzero value changes the byte whatever it was.
        bytes[dataEnd - i.at] ^= 0x55;
        if (i.crcRewritten)
        {
            // Starts at the type, which the CRC covers together with the data. The loop below
            // stores it highest byte first: the shifts are 24, 16, 8 and 0.
            const uint32_t crc = crc32(bytes.data() + typeStart, dataEnd - typeStart);
            for (int k = 0; k < 4; ++k)
                bytes[dataEnd + k] = uint8_t(crc >> (24 - 8 * k));
        }
        writeFile(fileName, bytes);
        std::vector<std::string> warnings;
        if (i.crcRewritten)
        {
            EXPECT_EQ((std::vector<uint8_t>{7, 9, 11, 13}),
                      pixelsOf(*IO::PNG::readImage(fileName, nullptr, warnings)));
            EXPECT_TRUE(warnings.empty());
        }
        else
        {
            EXPECT_THAT(errorOf([&] { IO::PNG::readImage(fileName, nullptr, warnings); }),
                        AllOf(StartsWith(fileName + ": error_read_scanline "), HasSubstr("CRC")));
        }
    }
}

TEST(PNG, RefusedFiles)
{
    TempDir dir;
    const std::string fileName = dir.file("bad.png");

    // Too wide for the image model: refused before any row is allocated.
    PngFixture wide{70000, 1, PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, {}, {}, {}, false, ""};
    // One bit per pixel makes 70000 / 8 = 8750 bytes. The file itself is valid; only its width
    // exceeds what 16 bits hold, and cut down to them it would become 4464.
    wide.rows.assign(1, std::vector<uint8_t>(70000 / 8, 0));
    ASSERT_TRUE(writeFixture(fileName, wide));
    EXPECT_EQ(fileName + ": error_unsupported_file", errorOf([&] { IO::PNG::readInfo(fileName, nullptr); }));

    // Within the model, but billions of bytes that a few bytes of data cannot hold.
    writeFile(fileName, headerOnly(65535, 65535, 16, PNG_COLOR_TYPE_RGB_ALPHA));
    // The header promises 65535 * 65535 * 8 bytes, about 34 billion. The refusal has to come from
    // readInfo already, before anybody allocates pixels by its answer.
    EXPECT_EQ(fileName + ": error_incomplete_file", errorOf([&] { IO::PNG::readInfo(fileName, nullptr); }));

    struct Bytes
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    // Files that are not PNG at all give the same error as one that does not exist, including
    // those too short to hold the eight signature bytes.
    const Bytes files[] = {{"Empty", {}},
                           {"ShorterThanSignature", {0x89, 'P', 'N'}},
                           {"NoSignature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}}};
    for (const auto& i : files)
    {
        SCOPED_TRACE(i.name);
        writeFile(fileName, i.data);
        EXPECT_EQ(fileName + ": error_file_open", errorOf([&] { IO::PNG::readInfo(fileName, nullptr); }));
    }

    EXPECT_EQ(dir.file("missing.png") + ": error_file_open",
              errorOf([&] { IO::PNG::readInfo(dir.file("missing.png"), nullptr); }));
}

// Chunks whose lengths claim far more than the file holds, before the image data and after it: the
// length is not believed, the first fails the read and the second, after the pixels, is a warning.
// In a process whose address space may grow by 256 MB only, where an allocation of what a length
// claims would fail and say so.
TEST(PNG, ChunkLengthsBeyondTheFileAreNotBelieved)
{
    TempDir dir;
    const std::string fileName = dir.file("claims.png");
    PngFixture fixture{2, 1, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, {{7, 9}}, {}, {}, false, ""};
    ASSERT_TRUE(writeFixture(fileName, fixture));
    const std::vector<uint8_t> valid = readFile(fileName);
    // Builds a text chunk with a false length and no CRC. The explicit 15 is needed because the
    // text contains a zero byte, where a string made from the literal alone would end: 4 for the
    // type, 7 for the key, 1 for the zero and 3 for abc.
    const auto claim = [](uint32_t length)
    {
        const std::string chunk =
            std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)} +
            std::string("tEXtComment\0abc", 15);
        return std::vector<uint8_t>(chunk.begin(), chunk.end());
    };
    // The signature and the header, then a text of 894 MB.
    std::vector<uint8_t> before(valid.begin(), valid.begin() + 33);
    // The 33 bytes kept are the 8 of the signature and the 25 of the IHDR chunk, so the claim
    // stands where the next chunk would begin.
    const std::vector<uint8_t> beforeClaim = claim(894U << 20);
    before.insert(before.end(), beforeClaim.begin(), beforeClaim.end());
    // The whole file but its end, then a text of 1.84 GB.
    std::vector<uint8_t> after(valid.begin(), valid.end() - 12);
    // The 12 bytes removed are the empty IEND chunk. Both claims stay below 2147483647, the
    // longest chunk PNG allows, so the length is not refused merely for being out of range; 1884
    // << 20 is 1975517184.
    const std::vector<uint8_t> afterClaim = claim(1884U << 20);
    after.insert(after.end(), afterClaim.begin(), afterClaim.end());

    // Runs in the child process of EXPECT_EXIT, so the lowered limit does not touch the other
    // tests. Each path has to end in _exit, since returning would count as a failure.
    const auto readWithLittleMemory = [&]
    {
        long pages = 0;
        if (FILE* f = fopen("/proc/self/statm", "r"))
        {
            // The first number in statm is the total size of the process in pages. Without it
            // pages is 0, which ends the child below.
            if (fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            fclose(f);
        }
        // The limit counts what is already mapped, so the 256 MB are added to the present size
        // rather than used as the limit itself.
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        const struct rlimit low = {limit, limit};
        // Exit code 2 tells a limit that could not be set from a failed check, which gives 1.
        if (0 == pages || setrlimit(RLIMIT_AS, &low) != 0)
            _exit(2);
        writeFile(fileName, before);
        const std::string error = errorOf([&] { IO::PNG::readInfo(fileName, nullptr); });
        writeFile(fileName, after);
        std::vector<std::string> warnings;
        const auto image = IO::PNG::readImage(fileName, nullptr, warnings);
        std::string said = error;
        for (const auto& i : warnings)
            said += "; " + i;
        // The child's expectations do not reach the parent, only its exit code does, so the
        // messages go to stderr to explain a failure.
        fprintf(stderr, "%s\n", said.c_str());
        // rfind with position 0 tests whether the text starts with the prefix. The search for
        // "memory" catches an allocation that was tried and refused, even if the read ended as
        // expected otherwise.
        const bool good = 0 == error.rfind(fileName + ": error_file_open", 0) &&
                          std::vector<uint8_t>{7, 9} == pixelsOf(*image) &&
                          std::string::npos == said.find("memory");
        _exit(good ? 0 : 1);
    };
    EXPECT_EXIT(readWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}

TEST(PNG, TruncatedDataFailsWithTheLibraryText)
{
    TempDir dir;
    const std::string fileName = dir.file("truncated.png");
    auto image = makeImage(Image::Info(64, 64, Image::Type::RGB_U8));
    std::vector<std::string> warnings;
    IO::PNG::write(fileName, *image, nullptr, warnings);
    auto bytes = readFile(fileName);
    // Half the file still holds the complete header, so readInfo succeeds below, while the rows
    // run out during readImage.
    bytes.resize(bytes.size() / 2);
    writeFile(fileName, bytes);

    EXPECT_EQ(image->getInfo(), IO::PNG::readInfo(fileName, nullptr));
    const std::string error = errorOf([&] { IO::PNG::readImage(fileName, nullptr, warnings); });
    EXPECT_THAT(error, StartsWith(fileName + ": error_read_scanline "));
    // The prefix has to be followed by some text from the library, whose wording is left open.
    EXPECT_GT(error.size(), (fileName + ": error_read_scanline ").size());
}

TEST(PNG, WriteFailures)
{
    TempDir dir;
    auto image = makeImage(Image::Info(4, 4, Image::Type::RGB_U8));
    std::vector<std::string> warnings;
    // The directory "missing" is not there, so the file cannot be created.
    const std::string missing = dir.file("missing/out.png");
    EXPECT_EQ(missing + ": error_file_open",
              errorOf([&] { IO::PNG::write(missing, *image, nullptr, warnings); }));

    // The disk fills up: the bytes still buffered when the file is closed are lost.
    EXPECT_THAT(errorOf([&] { IO::PNG::write("/dev/full", *image, nullptr, warnings); }),
                StartsWith("/dev/full: error_file_close"));
    // Image data larger than the stream's buffer fails while the rows are written.
    auto large = Image::Image::create(Image::Info(256, 256, Image::Type::RGBA_U8));
    // A fixed seed gives the same noise on each run. Noise hardly compresses, so about 256 * 256 *
    // 4 = 262144 bytes really go to the stream, and the top byte is taken because the low bits of
    // such a generator repeat quickly.
    uint32_t state = 1;
    for (size_t i = 0; i < large->getDataByteCount(); ++i)
    {
        state = state * 1664525U + 1013904223U;
        large->getData()[i] = uint8_t(state >> 24);
    }
    EXPECT_THAT(errorOf([&] { IO::PNG::write("/dev/full", *large, nullptr, warnings); }),
                StartsWith("/dev/full: error_write_scanline"));

    // PNG does not allow a width of 0. The space at the end of the expected prefix means that an
    // explanation follows it.
    auto empty = Image::Image::create(Image::Info(0, 4, Image::Type::RGB_U8));
    EXPECT_THAT(errorOf([&] { IO::PNG::write(dir.file("empty.png"), *empty, nullptr, warnings); }),
                StartsWith(dir.file("empty.png") + ": error_file_open "));

    // The writer does not convert by itself: the caller has to bring the image to the type
    // getWriteType names, RGB_U16 in this case.
    auto f32 = makeImage(Image::Info(4, 4, Image::Type::RGB_F32));
    EXPECT_EQ(dir.file("f32.png") + ": error_unsupported_image_type",
              errorOf([&] { IO::PNG::write(dir.file("f32.png"), *f32, nullptr, warnings); }));
}

using PNGFromImageMagick = MagickFixtureTest;

TEST_P(PNGFromImageMagick, ReadsAsImageMagickDecodesIt)
{
    const MagickFixture& c = GetParam();
    const std::string fileName = writeMagickFixture(c, ".png");
    // Stops here if the fixture was not made, as the reads below would only report a missing file.
    ASSERT_FALSE(fileName.empty());
    EXPECT_EQ(Image::Info(13, 7, c.type), IO::PNG::readInfo(fileName, nullptr));
    std::vector<std::string> warnings;
    const auto image = IO::PNG::readImage(fileName, nullptr, warnings);
    EXPECT_TRUE(warnings.empty());
    // Counts samples that differ from ImageMagick's own decoding by more than the fixture's
    // tolerance.
    EXPECT_EQ(0U, countImageMagickDifferences(*image, fileName, c.tolerance));
}

// Each entry gives a name, ImageMagick's options and the type the reader should report. The
// options fix colour type and depth, as ImageMagick would otherwise choose a storage form by the
// picture's content. One-bit grey is expected as L_U8, a palette as RGB_U8, and a palette with
// transparency as RGBA_U8.
INSTANTIATE_TEST_SUITE_P(
    PNG, PNGFromImageMagick,
    ::testing::Values(
        MagickFixture{"Grey8", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=8",
                      Image::Type::L_U8},
        MagickFixture{"Grey16",
                      "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=16",
                      Image::Type::L_U16},
        MagickFixture{"Grey1", "-alpha off -type bilevel -define png:color-type=0 -define png:bit-depth=1",
                      Image::Type::L_U8},
        MagickFixture{"GreyAlpha8", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=8",
                      Image::Type::LA_U8},
        MagickFixture{"GreyAlpha16", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=16",
                      Image::Type::LA_U16},
        MagickFixture{"RGB8", "-alpha off -define png:color-type=2 -define png:bit-depth=8",
                      Image::Type::RGB_U8},
        MagickFixture{"RGB16", "-alpha off -define png:color-type=2 -define png:bit-depth=16",
                      Image::Type::RGB_U16},
        MagickFixture{"RGBA8", "-define png:color-type=6 -define png:bit-depth=8", Image::Type::RGBA_U8},
        MagickFixture{"RGBA16", "-define png:color-type=6 -define png:bit-depth=16", Image::Type::RGBA_U16},
        MagickFixture{"Palette", "-alpha off -define png:color-type=3", Image::Type::RGB_U8},
        // A palette with a transparency chunk, as ImageMagick's PNG8 stores alpha.
        MagickFixture{"PaletteAlpha", "-define png:format=png8", Image::Type::RGBA_U8},
        MagickFixture{"RGB8Interlaced",
                      "-interlace PNG -alpha off -define png:color-type=2 -define png:bit-depth=8",
                      Image::Type::RGB_U8},
        MagickFixture{"RGBA16Interlaced", "-interlace PNG -define png:color-type=6 -define png:bit-depth=16",
                      Image::Type::RGBA_U16},
        MagickFixture{"PaletteInterlaced", "-interlace PNG -alpha off -define png:color-type=3",
                      Image::Type::RGB_U8}),
    CaseName());
