// Every written format through the I/O system, its writer thread and the conversion on the GPU: a
// picture whose top differs from its bottom reaches the file with its top row first, as other
// programs show it, whichever way its rows lie in memory.
#include <zylAV/GLFW/System.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>
#include <zylAV/tests/FormatTools.h>
#include <zylAV/tests/IOTestUtil.h>

#include <zylCore/FileInfo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace zyl;
using namespace zyl::AV;

namespace
{
const uint16_t size = 16;

//! White in the upper half of the picture, black in the lower, opaque; with mirror y the rows
//! are stored bottom-up, as the layout says.
std::shared_ptr<Image::Image> makeTopWhite(bool mirrorY)
{
    auto out = Image::Image::create(
        Image::Info(size, size, Image::Type::RGBA_U8, Image::Layout(Image::Mirror(false, mirrorY))));
    for (uint16_t y = 0; y < size; ++y)
    {
        const bool top = (mirrorY ? size - 1 - y : y) < size / 2;
        uint8_t* row = out->getData(y);
        for (uint16_t x = 0; x < size; ++x)
        {
            std::memset(row + x * 4, top ? 255 : 0, 3);
            row[x * 4 + 3] = 255;
        }
    }
    return out;
}

class IOWriteOrientationTest : public Test::SystemWriteTest
{
protected:
    void write(const std::string& fileName, const std::shared_ptr<Image::Image>& image)
    {
        EXPECT_EQ("", SystemWriteTest::write(fileName, image, Image::Info(size, size, Image::Type::RGBA_U8)));
    }
};
} // namespace

TEST_F(IOWriteOrientationTest, EveryFormatStoresTheTopRowFirst)
{
    ZYL_REQUIRE_TOOL("oiiotool");
    for (const std::string extension : {"dpx", "cin", "ppm", "png", "jpg", "tif", "exr"})
    {
        for (const bool mirrorY : {false, true})
        {
            SCOPED_TRACE(extension + (mirrorY ? " stored bottom-up" : " stored top-down"));
            const std::string fileName =
                dir.file(std::string(mirrorY ? "up" : "down") + ".0001." + extension);
            write(fileName, makeTopWhite(mirrorY));

            // The red of each row as oiiotool shows it, top row first, as a fraction of the
            // brightest red, whatever the file's data type.
            std::vector<double> rows(size, 0.0);
            const auto pixels = FormatTest::dumpOIIO(fileName);
            ASSERT_EQ(size_t(size * size), pixels.size());
            double max = 0.0;
            for (const auto& pixel : pixels)
            {
                ASSERT_FALSE(pixel.values.empty());
                rows.at(size_t(pixel.y)) += pixel.values[0] / size;
                max = std::max(max, pixel.values[0]);
            }
            ASSERT_GT(max, 0.0);
            for (uint16_t y = 0; y < size; ++y)
            {
                // JPEG blurs the two rows at the edge.
                if (y + 1 == size / 2 || y == size / 2)
                    continue;
                const double value = rows[y] / max;
                if (y < size / 2)
                    EXPECT_GT(value, .9) << "row " << y;
                else
                    EXPECT_LT(value, .1) << "row " << y;
            }
        }
    }
}
