/*
 * Turns a Targa file into an image in two steps that share one byte source. The header step parses
 * the fixed 18 bytes, refuses unsupported or too short files, and records in the storage how the
 * pixels are packed. The pixel step must follow on the same source, because it starts reading
 * where the header step stopped. It copies or unpacks the rows in file order, then reorders colour
 * channels if the storage says so.
 */
#include <zylAV/IO/Targa/TargaRead.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/RLE.h>

#include <zylAV/Image/Image.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zyl::AV::IO::Targa
{
namespace
{
// Low byte first whatever the machine's byte order: the bytes 0x2C 0x01 give 300.
uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
} // namespace

Info readHeader(ByteSource& source, Storage& storage, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string& fileName = source.getFileName();
    uint8_t header[18];
    source.read(header, sizeof(header));
    const uint8_t idLength = header[0];
    const uint8_t colorMapType = header[1];
    const uint8_t imageType = header[2];
    const uint16_t colorMapLength = get16(header + 5);
    const uint8_t colorMapEntryBits = header[7];
    const uint16_t width = get16(header + 12);
    const uint16_t height = get16(header + 14);
    const uint8_t pixelDepth = header[16];
    const uint8_t descriptor = header[17];

    source.skip(idLength);
    if (1 == colorMapType)
    {
        // A true-colour file may still carry a palette, which has to be passed over to reach the
        // pixels. Entry bits round up to whole bytes: 256 entries of 15 bits take 512 bytes.
        source.skip(uint64_t(colorMapLength) * ((colorMapEntryBits + 7) / 8));
    }

    const uint8_t alphaBits = descriptor & 0x0F;
    if (alphaBits != 0 && alphaBits != 8)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    Image::Type type = Image::Type::None;
    // Types 10 and 11 are the run-length forms of 2 and 3. Other types, colour-mapped ones
    // included, leave None and are refused below.
    switch (imageType)
    {
    case 2:
    case 10:
        type = 24 == pixelDepth   ? Image::Type::RGB_U8
               : 32 == pixelDepth ? Image::Type::RGBA_U8
                                  : Image::Type::None;
        break;
    case 3:
    case 11:
        type = 8 == pixelDepth    ? Image::Type::L_U8
               : 16 == pixelDepth ? Image::Type::LA_U8
                                  : Image::Type::None;
        break;
    default:
        break;
    }
    if (Image::Type::None == type || 0 == width || 0 == height)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    storage.encoded = 10 == imageType || 11 == imageType;
    storage.blueFirst = 2 == imageType || 10 == imageType;

    // An encoded file needs at least one packet of one pixel for every
    // 128 pixels of a row, since every row begins a new packet.
    const uint64_t pixelByteCount = Image::getByteCount(type);
    // For 300 x 200 RGB this gives 200 * 3 * 4 = 2400 bytes encoded and 180000 plain. Widening to
    // 64 bits first keeps the largest sizes from overflowing.
    const uint64_t byteCount = storage.encoded
                                   ? uint64_t(height) * ((width + 127) / 128) * (1 + pixelByteCount)
                                   : uint64_t(width) * height * pixelByteCount;
    if (byteCount > source.getRemaining())
    {
        throwError(fileName, "error_incomplete_file", textSystem);
    }

    // The rows are not reordered; the origin bits only set the layout's mirror flags. A clear 0x20
    // bit means bottom-up rows.
    const Image::Mirror mirror(descriptor & 0x10, !(descriptor & 0x20));
    return getImageFileInfo(fileName, Image::Info(width, height, type, Image::Layout(mirror)));
}

std::shared_ptr<Image::Image> readImage(ByteSource& source, const Info& info, const Storage& storage,
                                        const std::shared_ptr<Core::TextSystem>& textSystem, const std::shared_ptr<Image::Pool>& pool)
{
    auto out = Image::Image::create(info.video.at(0).info, pool);
    out->setPluginName(pluginName);
    uint8_t* data = out->getData();
    const size_t byteCount = out->getDataByteCount();
    if (!storage.encoded)
    {
        source.read(data, byteCount);
    }
    else
    {
        // The packets take at most one header byte per pixel more
        // than the pixels themselves.
        const uint64_t pixelCount = uint64_t(out->getWidth()) * out->getHeight();
        // Capped by what is left in the source, so a well-packed file asks for no bytes beyond its
        // end.
        std::vector<uint8_t> block(std::min(source.getRemaining(), byteCount + pixelCount));
        source.read(block.data(), block.size());
        size_t consumed = 0;
        for (uint16_t y = 0; y < out->getHeight(); ++y)
        {
            // Every row begins a new packet.
            if (!RLE::decode(block.data() + consumed, block.size() - consumed, consumed, out->getData(y),
                             out->getWidth(), out->getPixelByteCount()))
            {
                throwError(source.getFileName(), "error_read_scanline", textSystem);
            }
        }
    }
    if (storage.blueFirst)
    {
        const size_t pixelByteCount = out->getPixelByteCount();
        // Only 3 and 4 byte pixels get here, so p[2] exists, and a fourth byte, alpha, stays in
        // place.
        for (uint8_t* p = data; p < data + byteCount; p += pixelByteCount)
        {
            std::swap(p[0], p[2]);
        }
    }
    return out;
}
} // namespace zyl::AV::IO::Targa
