// Damaged files that a codec library decodes "successfully" without filling every pixel: the
// reader gives the same image whatever its buffer held before (a pooled buffer of an earlier
// frame, or fresh heap), or fails the read. Each fixture is written by the codec library and
// damaged in one field, then read twice with the pool primed with a different byte each time.
#include "FormatTools.h"

#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>
#include <zylAV/IO/OpenEXR/OpenEXRRead.h>
#include <zylAV/IO/TIFF/TIFFRead.h>
#include <zylAV/IO/TIFF/TIFFSupport.h>

#include <zylAV/Image/Pool.h>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <functional>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
// Bands of one value many rows long, which Deflate stores as matches that run across rows.
std::vector<uint8_t> bands(uint32_t width, uint32_t height, uint16_t samples)
{
    std::vector<uint8_t> out(size_t(width) * height * samples);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(40 * (i / 1000) + 7);
    return out;
}

// An RGB strip file of the compression, then one field of its directory changed.
void writeTIFF(const std::string& fileName, uint16_t compression, uint32_t width, uint32_t height,
               const std::function<void(::TIFF*)>& damage)
{
    IO::TIFF::disableLibraryMessages();
    {
        ::TIFF* tiff = TIFFOpen(fileName.c_str(), "w");
        ASSERT_TRUE(tiff);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
        if (COMPRESSION_JPEG == compression)
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        const std::vector<uint8_t> rows = bands(width, height, 3);
        for (uint32_t y = 0; y < height; ++y)
            ASSERT_NE(-1,
                      TIFFWriteScanline(tiff, const_cast<uint8_t*>(rows.data()) + size_t(y) * width * 3, y));
        TIFFClose(tiff);
    }
    ::TIFF* tiff = TIFFOpen(fileName.c_str(), "r+");
    ASSERT_TRUE(tiff);
    damage(tiff);
    TIFFRewriteDirectory(tiff);
    TIFFClose(tiff);
}

// A file of four half channels, then the pixel type of one of them in the channel list changed to
// the byte.
void writeEXR(const std::string& fileName, Imf::Compression compression, const std::string& channel,
              uint8_t pixelType)
{
    const int w = 40;
    const int h = 20;
    const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1));
    Imf::Header header(window, window);
    header.compression() = compression;
    std::vector<half> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i % 97) / 16.F;
    Imf::FrameBuffer frameBuffer;
    const char* names[] = {"R", "G", "B", "A"};
    for (size_t c = 0; c < 4; ++c)
    {
        header.channels().insert(names[c], Imf::Channel(Imf::HALF));
        frameBuffer.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels.data() + c),
                                                4 * sizeof(half), size_t(w) * 4 * sizeof(half)));
    }
    {
        Imf::OutputFile out(fileName.c_str(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(h);
    }
    std::vector<uint8_t> bytes = readFile(fileName);
    const std::string key("channels\0chlist\0", 16);
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(bytes.end(), at);
    const std::string entry = channel + std::string(1, '\0');
    at = std::search(at + long(key.size()) + 4, bytes.end(), entry.begin(), entry.end());
    ASSERT_NE(bytes.end(), at);
    at[long(entry.size())] = pixelType;
    writeFile(fileName, bytes);
}

struct Damaged
{
    const char* name;
    const char* extension;
    std::function<void(const std::string&)> write;
    std::function<std::shared_ptr<Image::Image>(const std::string&, const std::shared_ptr<Image::Pool>&)> read;
};

std::shared_ptr<Image::Image> readTIFF(const std::string& fileName, const std::shared_ptr<Image::Pool>& pool)
{
    return IO::TIFF::readImage(fileName, nullptr, pool);
}

std::shared_ptr<Image::Image> readEXR(const std::string& fileName, const std::shared_ptr<Image::Pool>& pool)
{
    return IO::OpenEXR::readImage(fileName, IO::OpenEXR::Options(), 0, nullptr, pool);
}

// The image of a read whose pool holds one released buffer of the image's size filled with
// the byte; null when the read fails.
std::shared_ptr<Image::Image> readAfter(uint8_t fill, const Damaged& damaged, const std::string& fileName,
                                        const Image::Info& info)
{
    const auto pool = Image::Pool::create(1);
    {
        const auto previous = Image::Image::create(info, pool);
        std::fill(previous->getData(), previous->getData() + previous->getDataByteCount(), fill);
    }
    try
    {
        return damaged.read(fileName, pool);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}
} // namespace

TEST(UnwrittenPixels, AreTheSameWhateverTheBufferHeld)
{
    const std::vector<Damaged> cases = {
        {"DeflateTIFFShorter", ".tif",
         [](const std::string& f)
         {
             writeTIFF(f, COMPRESSION_ADOBE_DEFLATE, 64, 48,
                       [](::TIFF* t) { TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1); });
         },
         readTIFF},
        {"JPEGTIFFWiderThanItsStream", ".tif",
         [](const std::string& f) {
             writeTIFF(f, COMPRESSION_JPEG, 64, 48,
                       [](::TIFF* t) { TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 80); });
         },
         readTIFF},
        {"ZipEXRChannelOfUint", ".exr",
         [](const std::string& f) { writeEXR(f, Imf::ZIP_COMPRESSION, "G", 0); }, readEXR},
        {"ZipEXRChannelOfFloat", ".exr",
         [](const std::string& f) { writeEXR(f, Imf::ZIP_COMPRESSION, "R", 2); }, readEXR},
        {"PizEXRChannelOfFloat", ".exr",
         [](const std::string& f) { writeEXR(f, Imf::PIZ_COMPRESSION, "R", 2); }, readEXR},
        {"B44EXRChannelOfFloat", ".exr",
         [](const std::string& f) { writeEXR(f, Imf::B44_COMPRESSION, "B", 2); }, readEXR},
        {"DwaaEXRChannelOfUint", ".exr",
         [](const std::string& f) { writeEXR(f, Imf::DWAA_COMPRESSION, "A", 0); }, readEXR}};
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fileName = dir.file(std::string(c.name) + c.extension);
        c.write(fileName);
        // The size of the image the reader would make, from a read outside any pool.
        std::shared_ptr<Image::Image> plain;
        try
        {
            plain = c.read(fileName, nullptr);
        }
        catch (const std::exception&)
        {
        }
        if (!plain)
            continue;
        const auto first = readAfter(0x55, c, fileName, plain->getInfo());
        const auto second = readAfter(0xAA, c, fileName, plain->getInfo());
        ASSERT_EQ(bool(first), bool(second));
        if (first)
        {
            EXPECT_EQ(pixelsOf(*first), pixelsOf(*second));
            EXPECT_EQ(pixelsOf(*plain), pixelsOf(*first));
        }
    }
}
