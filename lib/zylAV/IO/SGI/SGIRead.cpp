#include <zylAV/IO/SGI/SGIRead.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>

#include <zylAV/Image/Image.h>

#include <algorithm>
#include <cstring>

namespace zyl::AV::IO::SGI
{
namespace
{
constexpr Core::Memory::Endian endian = Core::Memory::Endian::MSB;
constexpr uint64_t headerByteCount = 512;

//! Decodes the packets of one row from data[p...] into width
//! samples of unitSize bytes, stride bytes apart, until the row is
//! full or a packet of count 0 ends it early. Returns false when a
//! packet reaches past the end of the data.
bool decodeRow(const uint8_t* data, size_t size, size_t p, uint8_t* out, size_t width, size_t stride,
               size_t unitSize)
{
    size_t x = 0;
    while (x < width)
    {
        if (p > size || unitSize > size - p)
        {
            return false;
        }
        // The count is in the low byte; a 16-bit unit's high byte is ignored.
        const uint8_t header = data[p + unitSize - 1];
        p += unitSize;
        const size_t count = header & 0x7F;
        // A count of 0 ends the row, as writers of the format mean it;
        // reading on instead, rows that share one long chain of such
        // packets would each walk all of it.
        if (0 == count)
        {
            break;
        }
        const size_t stored = std::min(count, width - x);
        if (header & 0x80)
        {
            if (count * unitSize > size - p)
            {
                return false;
            }
            for (size_t i = 0; i < stored; ++i, out += stride)
            {
                std::memcpy(out, data + p + i * unitSize, unitSize);
            }
            p += count * unitSize;
        }
        else
        {
            if (unitSize > size - p)
            {
                return false;
            }
            for (size_t i = 0; i < stored; ++i, out += stride)
            {
                std::memcpy(out, data + p, unitSize);
            }
            p += unitSize;
        }
        x += stored;
    }
    return true;
}
} // namespace

Info readHeader(ByteSource& source, Storage& storage, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string& fileName = source.getFileName();
    if (source.readU16(endian) != 474)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    const uint8_t compression = source.readU8();
    const uint8_t bpc = source.readU8();
    source.readU16(endian);
    const uint16_t xsize = source.readU16(endian);
    const uint16_t ysize = source.readU16(endian);
    const uint16_t zsize = source.readU16(endian);
    source.readU32(endian);
    source.readU32(endian);
    source.setPos(headerByteCount);

    const uint8_t channelCount = static_cast<uint8_t>(zsize & 0xFF);
    if (channelCount < 1 || channelCount > 4 || 0 == xsize || 0 == ysize)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    storage.compression = compression != 0;
    if (storage.compression)
    {
        const size_t count = size_t(ysize) * channelCount;
        source.require(count * 8);
        storage.rleOffset.resize(count);
        storage.rleSize.resize(count);
        for (auto& i : storage.rleOffset)
        {
            i = source.readU32(endian);
        }
        for (auto& i : storage.rleSize)
        {
            i = source.readU32(endian);
        }
    }

    const Image::Type type = Image::getIntType(channelCount, 1 == bpc ? 8 : 16);
    const Image::Layout layout(Image::Mirror(false, true), 1, Core::Memory::Endian::MSB);
    return getImageFileInfo(fileName, Image::Info(xsize, ysize, type, layout));
}

std::shared_ptr<Image::Image> readImage(ByteSource& source, const Info& info, const Storage& storage,
                                        const std::shared_ptr<Core::TextSystem>& textSystem, const std::shared_ptr<Image::Pool>& pool)
{
    const std::string& fileName = source.getFileName();
    const Image::Info& imageInfo = info.video.at(0).info;
    const size_t width = imageInfo.size.w;
    const size_t height = imageInfo.size.h;
    const size_t channelCount = Image::getChannelCount(imageInfo.type);
    const size_t bpc = Image::getByteCount(Image::getDataType(imageInfo.type));
    const size_t pixelByteCount = channelCount * bpc;
    const uint64_t byteCount = uint64_t(width) * height * pixelByteCount;

    const uint64_t dataPos = source.getPos();
    std::vector<uint8_t> data;
    if (!storage.compression)
    {
        source.require(byteCount);
        data.resize(byteCount);
        source.read(data.data(), data.size());
    }
    else
    {
        checkEncodedSize(byteCount, source.getSize(), fileName, textSystem);
        data.resize(source.getRemaining());
        source.read(data.data(), data.size());
    }

    auto out = Image::Image::create(imageInfo, pool);
    out->setPluginName(pluginName);
    if (storage.compression)
    {
        // What a row that ends early leaves unset.
        out->zero();
    }
    for (size_t c = 0; c < channelCount; ++c)
    {
        for (size_t y = 0; y < height; ++y)
        {
            uint8_t* row = out->getData(static_cast<uint16_t>(y)) + c * bpc;
            if (!storage.compression)
            {
                const uint8_t* in = data.data() + (c * height + y) * width * bpc;
                for (size_t x = 0; x < width; ++x, row += pixelByteCount, in += bpc)
                {
                    std::memcpy(row, in, bpc);
                }
            }
            else
            {
                // A row must start in the row data, not in the header or the tables.
                const uint32_t start = storage.rleOffset.at(c * height + y);
                if (start < dataPos ||
                    !decodeRow(data.data(), data.size(), start - dataPos, row, width, pixelByteCount, bpc))
                {
                    throwError(fileName, "error_read_scanline", textSystem);
                }
            }
        }
    }
    return out;
}
} // namespace zyl::AV::IO::SGI
