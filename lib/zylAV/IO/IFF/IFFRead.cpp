/*
 * Finds the image header in a big-endian chunk file and then fills an image from the tiles that
 * follow it. readHeader must run first: it leaves the source just after the header chunk and
 * passes the tile count on in Storage, and readImage continues from that position. Both walk the
 * file with readChunk and skipTo, which work with absolute positions, so a chunk may be left
 * partly read. readTile checks a tile and writes its pixels, raw or run-length encoded, straight
 * into the output image.
 */
#include <zylAV/IO/IFF/IFFRead.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/RLE.h>

#include <zylAV/Image/Image.h>

#include <cstring>
#include <vector>

namespace zyl::AV::IO::IFF
{
namespace
{
constexpr Core::Memory::Endian endian = Core::Memory::Endian::MSB;

struct Chunk
{
    char id[4] = {0, 0, 0, 0};
    uint32_t size = 0;
    uint64_t end = 0; //!< Where the data and its padding end.

    bool is(const char* value) const { return 0 == std::memcmp(id, value, 4); }
};

// Reads the eight bytes that open a chunk and works out where the next one starts. Data is padded
// to a multiple of four: a chunk at position 0 with size 10 has its data at 8 and its end at 8 +
// 12 = 20. The sum is done in 64 bits, so a size near the 32-bit limit does not wrap.
Chunk readChunk(ByteSource& source)
{
    Chunk out;
    source.read(out.id, 4);
    out.size = source.readU32(endian);
    out.end = source.getPos() + ((uint64_t(out.size) + 3) & ~uint64_t(3));
    return out;
}

// Moves forward only: a source already at or past the position stays where it is.
void skipTo(ByteSource& source, uint64_t pos)
{
    if (pos > source.getPos())
    {
        source.skip(pos - source.getPos());
    }
}

// Reads the type bytes only for a FOR4 chunk, so after true the source stands at the first chunk
// inside the group. After false it may be four bytes further on, which does not matter to a caller
// that skips to the chunk's absolute end.
bool isGroup(ByteSource& source, const Chunk& chunk, const char* type)
{
    if (!chunk.is("FOR4"))
    {
        return false;
    }
    char value[4] = {0, 0, 0, 0};
    source.read(value, 4);
    return 0 == std::memcmp(value, type, 4);
}

struct Header
{
    Image::Size size;
    uint8_t channelCount = 0;
    uint8_t bitDepth = 0;
    Image::Type type = Image::Type::None;
    uint16_t tileCount = 0;

    // The type is not tested: a depth-only header is complete although its type stays None.
    bool isComplete() const { return size.w && size.h && channelCount && bitDepth; }
};

void readTBHD(ByteSource& source, const Chunk& chunk, Header& header,
              const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string& fileName = source.getFileName();
    // The fields take 24 bytes; the longer form adds two 32-bit words, which are read only to get
    // past them.
    if (chunk.size != 24 && chunk.size != 32)
    {
        throwError(fileName, "error_reading_header", textSystem);
    }
    const uint32_t width = source.readU32(endian);
    const uint32_t height = source.readU32(endian);
    source.readU16(endian);
    source.readU16(endian);
    const uint32_t flags = source.readU32(endian);
    const uint16_t bytes = source.readU16(endian);
    header.tileCount = source.readU16(endian);
    const uint32_t compression = source.readU32(endian);
    if (compression > 1)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    if (32 == chunk.size)
    {
        source.readU32(endian);
        source.readU32(endian);
    }
    // Cutting a larger size to 16 bits would read the wrong pixels.
    if (width > imageSizeMax || height > imageSizeMax)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    header.size = Image::Size(static_cast<uint16_t>(width), static_cast<uint16_t>(height));

    const bool rgb = flags & 0x1;
    const bool alpha = flags & 0x2;
    const bool depth = flags & 0x4;
    // readHeader passes the same header again after an incomplete one, so the earlier values are
    // cleared first.
    header.channelCount = 0;
    header.bitDepth = 0;
    header.type = Image::Type::None;
    // Refuses flag 0x10 together with color or alpha, alpha without color, and depth alone with a
    // nonzero bytes field. Flags with neither color nor depth pass, but leave the channel count at
    // 0, so the search for a header goes on.
    if (((flags & 0x10) && (rgb || alpha)) || (alpha && !rgb) || (depth && !rgb && bytes != 0))
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    if (rgb)
    {
        header.channelCount = alpha ? 4 : 3;
        // Either sign is enough for 16 bits: flags 0x3 with bytes 1 give four channels of 16 bits,
        // flags 0x1 with bytes 0 give three of 8.
        header.bitDepth = (flags & 0x2000) || bytes != 0 ? 16 : 8;
        header.type = Image::getIntType(header.channelCount, header.bitDepth);
    }
    else if (depth)
    {
        header.channelCount = 1;
        header.bitDepth = 32;
    }
}

// Lists the types whose bytes readTile can place. For others, such as the None of a depth-only
// file, a tile's bounds are still checked but no pixel is written.
bool isDecoded(Image::Type type)
{
    switch (type)
    {
    case Image::Type::RGB_U8:
    case Image::Type::RGBA_U8:
    case Image::Type::RGB_U16:
    case Image::Type::RGBA_U16:
        return true;
    default:
        return false;
    }
}

void readTile(ByteSource& source, const Chunk& chunk, Image::Image& image,
              const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const std::string& fileName = source.getFileName();
    if (chunk.size < 8)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    const uint16_t x1 = source.readU16(endian);
    const uint16_t y1 = source.readU16(endian);
    const uint16_t x2 = source.readU16(endian);
    const uint16_t y2 = source.readU16(endian);
    // The corners are inclusive, so they must lie below the width and height. The row pointers
    // further down rely on this to stay within the image.
    if (x1 > x2 || y1 > y2 || x2 >= image.getWidth() || y2 >= image.getHeight())
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    if (!isDecoded(image.getType()))
    {
        return;
    }
    const size_t tw = x2 - x1 + 1;
    const size_t th = y2 - y1 + 1;
    const size_t pixelByteCount = image.getPixelByteCount();
    const uint64_t rawByteCount = uint64_t(tw) * th * pixelByteCount;
    const uint64_t dataByteCount = chunk.size - 8;
    // The size alone decides the form: a 64 x 64 tile of RGBA_U8 takes 16384 bytes raw, so with
    // the eight corner bytes a chunk of 16392 or more is read as raw and a smaller one as
    // run-length encoded.
    if (dataByteCount >= rawByteCount)
    {
        // Channels are stored last to first, each most significant
        // byte first: the reverse of every pixel in memory.
        std::vector<uint8_t> row(tw * pixelByteCount);
        for (size_t y = y1; y <= y2; ++y)
        {
            source.read(row.data(), row.size());
            uint8_t* out = image.getData(static_cast<uint16_t>(y)) + x1 * pixelByteCount;
            for (size_t x = 0; x < tw; ++x)
            {
                const uint8_t* in = row.data() + x * pixelByteCount;
                for (size_t k = 0; k < pixelByteCount; ++k)
                {
                    out[x * pixelByteCount + k] = in[pixelByteCount - 1 - k];
                }
            }
        }
    }
    else
    {
        // One byte plane per byte of the pixel, from the last plane to
        // the first. Plane k holds byte k / channels of channel
        // k % channels: the low bytes of all channels are planes 0 to
        // channels - 1 and the high bytes follow, so a 16-bit tile
        // stores every high byte before any low byte.
        source.require(dataByteCount);
        // In this branch the data is smaller than the raw tile, which bounds the buffer whatever
        // the chunk claims.
        std::vector<uint8_t> data(dataByteCount);
        source.read(data.data(), data.size());
        std::vector<uint8_t> plane(tw * th);
        const size_t channelCount = Image::getChannelCount(image.getType());
        const size_t channelByteCount = pixelByteCount / channelCount;
        // Runs on from plane to plane: each plane's runs start where those of the plane before
        // ended.
        size_t consumed = 0;
        for (size_t k = pixelByteCount; k-- > 0;)
        {
            // For RGBA_U16, plane 7 gives 3 * 2 + 1 = 7, the high byte of alpha, and plane 3 gives
            // 3 * 2 + 0 = 6, its low byte.
            const size_t offset = (k % channelCount) * channelByteCount + k / channelCount;
            if (!RLE::decode(data.data() + consumed, data.size() - consumed, consumed, plane.data(),
                             plane.size(), 1))
            {
                throwError(fileName, "error_file_not_supported", textSystem);
            }
            const uint8_t* in = plane.data();
            for (size_t y = y1; y <= y2; ++y)
            {
                uint8_t* out = image.getData(static_cast<uint16_t>(y)) + x1 * pixelByteCount + offset;
                for (size_t x = 0; x < tw; ++x, out += pixelByteCount)
                {
                    *out = *in++;
                }
            }
        }
        // The planes must use up the data exactly. Chunk padding does not count here, as it lies
        // outside the chunk's size.
        if (consumed != data.size())
        {
            throwError(fileName, "error_file_not_supported", textSystem);
        }
    }
}
} // namespace

// Skips top-level chunks whole until a CIMG group turns up, then searches the chunks inside it for
// TBHD. An incomplete header lets the search go on, while an unsupported one throws from readTBHD
// at once.
Info readHeader(ByteSource& source, Storage& storage, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    Header header;
    bool found = false;
    while (!found && source.getPos() < source.getSize())
    {
        const Chunk chunk = readChunk(source);
        if (!isGroup(source, chunk, "CIMG"))
        {
            skipTo(source, chunk.end);
            continue;
        }
        while (source.getPos() < source.getSize())
        {
            const Chunk child = readChunk(source);
            if (!child.is("TBHD"))
            {
                skipTo(source, child.end);
                continue;
            }
            readTBHD(source, child, header, textSystem);
            found = header.isComplete();
            if (!found)
            {
                // Look on at the top level, past this header.
                skipTo(source, child.end);
            }
            break;
        }
    }
    // Random bytes, another kind of chunk file or an image group without
    // a complete header would otherwise read as an empty picture.
    if (!found)
    {
        throwError(source.getFileName(), "error_file_not_supported", textSystem);
    }
    storage.tileCount = header.tileCount;

    return getImageFileInfo(source.getFileName(),
                            Image::Info(header.size, header.type, Image::Layout(Image::Mirror(false, true))));
}

std::shared_ptr<Image::Image> readImage(ByteSource& source, const Info& info, const Storage& storage,
                                        const std::shared_ptr<Core::TextSystem>& textSystem, const std::shared_ptr<Image::Pool>& pool)
{
    const Image::Info& imageInfo = info.video.at(0).info;
    // Comes before the image is allocated: a file of 100000 bytes may claim at most 102400000
    // image bytes, so 5000 x 5000 pixels of RGBA_U16, 200000000 bytes, are refused.
    checkEncodedSize(uint64_t(imageInfo.size.w) * imageInfo.size.h * Image::getByteCount(imageInfo.type),
                     source.getSize(), source.getFileName(), textSystem);
    auto out = Image::Image::create(imageInfo, pool);
    out->setPluginName(pluginName);
    // Tiles need not cover the whole image.
    if (out->getDataByteCount())
    {
        std::memset(out->getData(), 0, out->getDataByteCount());
    }

    // A TBMP group ends this loop with the source at the first chunk inside it, where the tile
    // loop takes over. Without such a group the tile loop does not run and the image stays zero.
    bool tiles = false;
    while (!tiles && source.getPos() < source.getSize())
    {
        const Chunk chunk = readChunk(source);
        if (chunk.is("AUTH"))
        {
            // Runs to the end of the padding, so reading the text leaves the source at the next
            // chunk.
            const uint64_t size = chunk.end - source.getPos();
            source.require(size);
            std::string text(size, 0);
            source.read(&text[0], text.size());
            Tags tags;
            tags.setTag("Creator", text);
            out->setTags(tags);
        }
        else if (chunk.is("FOR4"))
        {
            // The search goes on inside a group of any other type.
            char type[4] = {0, 0, 0, 0};
            source.read(type, 4);
            tiles = 0 == std::memcmp(type, "TBMP", 4);
        }
        else
        {
            skipTo(source, chunk.end);
        }
    }

    // The header's count limits how many tiles are read; a file that ends sooner leaves the
    // remaining pixels at zero.
    size_t tilesLeft = storage.tileCount;
    while (tiles && source.getPos() < source.getSize())
    {
        const Chunk chunk = readChunk(source);
        if (chunk.is("RGBA") && tilesLeft > 0)
        {
            readTile(source, chunk, *out, textSystem);
            --tilesLeft;
        }
        // Passes over chunks with another id, the padding, and whatever readTile left unread, such
        // as the data of a depth-only tile.
        skipTo(source, chunk.end);
        if (0 == tilesLeft)
        {
            break;
        }
    }
    return out;
}
} // namespace zyl::AV::IO::IFF
