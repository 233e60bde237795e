/*
 * Checks the image descriptions and pixel buffers: how Info and Size compare, parse and print, and
 * how Data lays its rows out in memory. Data::create turns an Info into a buffer whose row length
 * is the pixel bytes rounded up to the layout's alignment, and the equality tests build on that,
 * since they write to chosen pixel and padding bytes. Image is tested last for what it adds to
 * such a buffer, a plugin name and tags. The tests share no state.
 */
#include <zylAV/Image/Image.h>

#include <gtest/gtest.h>
#include <picojson.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

using namespace zyl;
using namespace zyl::AV::Image;

TEST(ImageInfo, EqualityIgnoresNameAndAspect)
{
    Info a(1920, 1080, Type::RGBA_U8);
    Info b = a;
    b.name = "other";
    b.pixelAspectRatio = 2.F;
    EXPECT_EQ(a, b);
    EXPECT_EQ("Default", a.name);
    EXPECT_EQ(1.F, a.pixelAspectRatio);

    // Each entry sets just one of the two mirror flags, the alignment or the byte order, so a
    // comparison that left one of them out would fail on that entry.
    const Layout layouts[] = {Layout(Mirror(true, false)), Layout(Mirror(false, true)), Layout(Mirror(), 4),
                              Layout(Mirror(), 1, Core::Memory::Endian::MSB)};
    for (const auto& layout : layouts)
    {
        Info c = a;
        c.layout = layout;
        EXPECT_NE(a, c);
    }
    EXPECT_NE(a, Info(1920, 1081, Type::RGBA_U8));
    EXPECT_NE(a, Info(1920, 1080, Type::RGB_U8));
}

TEST(ImageSize, StreamAndJSON)
{
    Size size;
    std::stringstream in("1920 1080");
    in >> size;
    EXPECT_EQ(Size(1920, 1080), size);
    std::stringstream out;
    out << size;
    EXPECT_EQ("1920 1080", out.str());
    EXPECT_EQ(picojson::value("1920 1080"), toJSON(size));

    // In turn: the second number is missing, the text is not numeric, 70000 is above 65535, the
    // largest 16-bit side, and there is nothing to read.
    for (const char* bad : {"1920", "a b", "70000 10", ""})
    {
        SCOPED_TRACE(bad);
        std::stringstream ss(bad);
        Size value;
        EXPECT_THROW(ss >> value, std::ios_base::failure);
    }

    Size fromText;
    fromJSON(picojson::value("640 480"), fromText);
    EXPECT_EQ(Size(640, 480), fromText);
    try
    {
        // A JSON value that is not a string is refused before any parsing, hence invalid_argument.
        // A string with bad content, as in the last check, reaches the stream operator and fails
        // with its exception instead.
        fromJSON(picojson::value(640.0), fromText);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ("error_cannot_parse_the_value", e.what());
    }
    EXPECT_THROW(fromJSON(picojson::value("640"), fromText), std::ios_base::failure);
}

TEST(ImageData, ScanlinesFollowTheAlignment)
{
    // The row length is the width times the pixel bytes, rounded up to a multiple of the
    // alignment: 3 RGB_U8 pixels take 9 bytes, so 12 at alignment 4 but 9 at alignment 1. The
    // alignment need not be a power of two: 65535 is already 3 * 21845 and stays as it is.
    const struct
    {
        Type type;
        uint16_t w;
        uint16_t h;
        int alignment;
        size_t scanline;
    } table[] = {
        {Type::RGB_U8, 3, 5, 4, 12},      {Type::RGB_U8, 3, 5, 1, 9},
        {Type::RGBA_U8, 3, 5, 4, 12},     {Type::RGBA_F32, 1920, 1080, 1, 30720},
        {Type::L_U16, 7, 2, 8, 16},       {Type::RGB_U10, 3, 2, 16, 16},
        {Type::L_U8, 65535, 2, 3, 65535}, {Type::RGB_U8, 0, 0, 4, 0},
        {Type::None, 100, 100, 1, 0},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h) + ", alignment " +
                     std::to_string(row.alignment));
        auto data = Data::create(Info(row.w, row.h, row.type, Layout(Mirror(), row.alignment)));
        EXPECT_EQ(getByteCount(row.type), data->getPixelByteCount());
        EXPECT_EQ(row.scanline, data->getScanlineByteCount());
        EXPECT_EQ(row.scanline * row.h, data->getDataByteCount());
        // The pointer is null exactly when there are no bytes to hold, as for the 0 x 0 image and
        // for Type::None, which has a size but no pixel bytes.
        EXPECT_EQ(0 == data->getDataByteCount(), nullptr == data->getData());
        if (row.h > 1)
        {
            EXPECT_EQ(data->getData() + row.scanline, data->getData(1));
        }
        // Padding after each row's last pixel is zero.
        const size_t pixels = size_t(row.w) * getByteCount(row.type);
        for (uint16_t y = 0; y < row.h; ++y)
        {
            for (size_t i = pixels; i < row.scanline; ++i)
            {
                ASSERT_EQ(0, data->getData(y)[i]);
            }
        }
    }
}

TEST(ImageData, AlignmentBelowOneIsRefused)
{
    for (int alignment : {0, -4})
    {
        EXPECT_THROW(Data::create(Info(3, 3, Type::RGB_U8, Layout(Mirror(), alignment))),
                     std::invalid_argument);
    }
}

// Data and Image draw on one increasing order of identifiers, so the later object has the larger
// one whichever class made it.
TEST(ImageData, IdentifiersIncrease)
{
    auto a = Data::create(Info(1, 1, Type::L_U8));
    auto b = Image::create(Info(1, 1, Type::L_U8));
    EXPECT_NE(0U, a->getUID());
    EXPECT_LT(a->getUID(), b->getUID());
}

TEST(ImageData, Equality)
{
    const Info info(3, 2, Type::RGB_U8, Layout(Mirror(), 4));
    auto a = Data::create(info);
    auto b = Data::create(info);
    // Equal pixels written into fresh buffers compare equal: the padding is zero in both.
    for (uint16_t y = 0; y < 2; ++y)
    {
        for (size_t i = 0; i < 9; ++i)
        {
            a->getData(y)[i] = b->getData(y)[i] = static_cast<uint8_t>(y * 9 + i);
        }
    }
    EXPECT_TRUE(*a == *b);
    Info renamed = info;
    renamed.name = "other";
    renamed.pixelAspectRatio = 2.F;
    auto c = Data::create(renamed);
    std::memcpy(c->getData(), a->getData(), a->getDataByteCount());
    EXPECT_TRUE(*a == *c);
    // Rows hold 9 pixel bytes and 3 of padding, so byte 10 is padding. For this type it counts in
    // the comparison; it is set back to zero below so that the next difference comes from a pixel
    // alone.
    b->getData(1)[10] = 1;
    EXPECT_TRUE(*a != *b);
    b->getData(1)[10] = 0;
    b->getData(0)[4] = 0xFF;
    EXPECT_FALSE(*a == *b);
    // The size and type match but the alignment does not, which is enough to make the two unequal.
    EXPECT_TRUE(*a != *Data::create(Info(3, 2, Type::RGB_U8)));

    // Without any bytes the data pointer is null; zero() and the comparison have to cope with
    // that.
    auto empty = Data::create(Info(0, 0, Type::RGB_U8));
    empty->zero();
    EXPECT_TRUE(*empty == *Data::create(Info(0, 0, Type::RGB_U8)));
}

TEST(ImageData, TenBitEqualityIgnoresTheLowBitsAndPadding)
{
    const Info info(2, 2, Type::RGB_U10, Layout(Mirror(), 16));
    auto a = Data::create(info);
    auto b = Data::create(info);
    a->zero();
    b->zero();
    // The first word fills the top ten bits (31 to 22), the second the next ten (21 to 12). Each
    // row holds these two pixels in 8 bytes, followed by 8 bytes of padding.
    const uint32_t words[] = {0xFFC00000U, 0x003FF000U};
    for (uint16_t y = 0; y < 2; ++y)
    {
        std::memcpy(a->getData(y), words, 8);
        std::memcpy(b->getData(y), words, 8);
    }
    // On a little-endian machine byte 0 holds the lowest bits of the first word, and 3 sets the
    // two that belong to no channel. Byte 12 in the next line lies in the padding.
    b->getData(0)[0] |= 3;
    b->getData(1)[12] = 0x55;
    EXPECT_TRUE(*a == *b);
    // Bit 2 is the lowest bit of the third channel, so this smallest possible change of a pixel
    // must be noticed.
    b->getData(1)[4] |= 4;
    EXPECT_FALSE(*a == *b);
}

TEST(ImageImage, PluginNameAndTags)
{
    auto image = Image::create(Info(4, 4, Type::RGBA_U8));
    EXPECT_TRUE(image->getPluginName().empty());
    EXPECT_TRUE(image->getTags().isEmpty());
    EXPECT_EQ(64U, image->getDataByteCount());
    image->setPluginName("PPM");
    AV::Tags tags;
    tags.setTag("Creator", "zyl");
    image->setTags(tags);
    // Added after setTags(), so the count of 1 below shows that the image keeps its own copy of
    // the tags.
    tags.setTag("Time", "now");
    EXPECT_EQ("PPM", image->getPluginName());
    EXPECT_EQ(1U, image->getTags().getCount());
    EXPECT_EQ("zyl", image->getTags().getTag("Creator"));
}
