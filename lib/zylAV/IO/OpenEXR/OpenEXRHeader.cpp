#include <zylAV/IO/OpenEXR/OpenEXRHeader.h>

#include <zylAV/IO/ByteSource.h>

#include <zylCore/FileIO.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstring>
#include <set>
#include <vector>

namespace zyl::AV::IO::OpenEXR
{
namespace
{
// How many rows the library decodes at once.
int getBlockRows(Imf::Compression value)
{
    switch (value)
    {
    case Imf::NO_COMPRESSION:
    case Imf::RLE_COMPRESSION:
    case Imf::ZIPS_COMPRESSION:
        return 1;
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
        return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION:
        return 32;
    default:
        return 256;
    }
}

// The library's view of the header bytes, already read.
class MemoryStream : public Imf::IStream
{
public:
    MemoryStream(const std::string& fileName, const std::vector<uint8_t>& data)
        : Imf::IStream(fileName.c_str()), _data(data)
    {
    }

    bool read(char c[], int n) override
    {
        if (n < 0 || size_t(n) > _data.size() - std::min<size_t>(_pos, _data.size()))
            throw Iex::InputExc("Unexpected end of file.");
        std::memcpy(c, _data.data() + _pos, size_t(n));
        _pos += size_t(n);
        return _pos < _data.size();
    }

    uint64_t tellg() override { return _pos; }
    void seekg(uint64_t pos) override { _pos = size_t(std::min<uint64_t>(pos, _data.size())); }

private:
    const std::vector<uint8_t>& _data;
    size_t _pos = 0;
};

// Copies the bytes of the source into the header's bytes.
class HeaderBytes
{
public:
    HeaderBytes(ByteSource& source, std::vector<uint8_t>& out) : _source(source), _out(out) {}

    void copy(size_t n)
    {
        _source.require(n);
        const size_t at = _out.size();
        _out.resize(at + n);
        _source.read(_out.data() + at, n);
    }

    int32_t copyInt()
    {
        copy(4);
        const uint8_t* p = _out.data() + _out.size() - 4;
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }

    // A name ended by a zero byte; empty for the zero byte that ends a header.
    std::string copyName(size_t maxSize)
    {
        std::string out;
        for (;;)
        {
            copy(1);
            const char c = char(_out.back());
            if (!c)
                return out;
            if (out.size() == maxSize)
                throw Iex::InputExc("Invalid attribute name: too long.");
            out += c;
        }
    }

    // The library reads a value of a known type by its type, not by its size, and the rest of the
    // header from where that leaves it: a value whose size is not what its type holds would have it
    // take other bytes for attributes and their sizes. Each value must hold exactly what its type
    // reads, and every length within it must be within it.
    void checkValue(const std::string& type, size_t at, size_t size)
    {
        const uint8_t* value = _out.data() + at;
        const auto getU32 = [value](size_t offset)
        {
            return uint32_t(value[offset]) | uint32_t(value[offset + 1]) << 8 |
                   uint32_t(value[offset + 2]) << 16 | uint32_t(value[offset + 3]) << 24;
        };
        static const std::pair<const char*, size_t> fixedSizes[] = {{"box2i", 16},
                                                                    {"box2f", 16},
                                                                    {"chromaticities", 32},
                                                                    {"compression", 1},
                                                                    {"deepImageState", 1},
                                                                    {"double", 8},
                                                                    {"envmap", 1},
                                                                    {"float", 4},
                                                                    {"int", 4},
                                                                    {"keycode", 28},
                                                                    {"lineOrder", 1},
                                                                    {"m33f", 36},
                                                                    {"m33d", 72},
                                                                    {"m44f", 64},
                                                                    {"m44d", 128},
                                                                    {"rational", 8},
                                                                    {"tiledesc", 9},
                                                                    {"timecode", 8},
                                                                    {"v2i", 8},
                                                                    {"v2f", 8},
                                                                    {"v2d", 16},
                                                                    {"v3i", 12},
                                                                    {"v3f", 12},
                                                                    {"v3d", 24}};
        for (const auto& i : fixedSizes)
            if (type == i.first && size != i.second)
                throw Iex::InputExc("Invalid size of an attribute of type " + type + ".");
        if ("chlist" == type)
        {
            // Names ended by a zero byte, each followed by 16 bytes; an empty name ends the list.
            size_t offset = 0;
            for (;;)
            {
                const uint8_t* end =
                    offset < size ? static_cast<const uint8_t*>(
                                        std::memchr(value + offset, 0, std::min<size_t>(size - offset, 256)))
                                  : nullptr;
                if (!end)
                    throw Iex::InputExc("Invalid channel list: a name is not in the attribute.");
                const size_t nameSize = size_t(end - value) - offset;
                offset += nameSize + 1;
                if (0 == nameSize)
                    break;
                if (size - offset < 16)
                    throw Iex::InputExc("Invalid channel list: a channel is not in the attribute.");
                offset += 16;
            }
            if (offset != size)
                throw Iex::InputExc("Invalid channel list: bytes after its end.");
        }
        else if ("preview" == type)
        {
            if (size < 8 || uint64_t(getU32(0)) * getU32(4) * 4 != size - 8)
                throw Iex::InputExc("Invalid preview image: its pixels are not in the attribute.");
        }
        else if ("stringvector" == type)
        {
            for (size_t offset = 0; offset < size;)
            {
                if (size - offset < 4 || getU32(offset) > size - offset - 4)
                    throw Iex::InputExc("Invalid string vector: a string is not in the attribute.");
                offset += 4 + getU32(offset);
            }
        }
        else if ("floatvector" == type)
        {
            if (size % 4)
                throw Iex::InputExc("Invalid size of an attribute of type floatvector.");
        }
        else if ("idmanifest" == type)
        {
            if (size < 12 || getU32(8) != size - 12)
                throw Iex::InputExc("Invalid ID manifest: its data are not in the attribute.");
        }
    }

private:
    ByteSource& _source;
    std::vector<uint8_t>& _out;
};

// The largest buffer of the library's decoder of a compression, in bytes of the chunk it
// decodes: it sizes it from the header, for a whole chunk, before it reads one.
double getDecoderBufferRatio(Imf::Compression value)
{
    switch (value)
    {
    case Imf::RLE_COMPRESSION:
        // Room for what the encoder makes of data that does not repeat.
        return 1.5;
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION:
        // Room for what zlib makes of data that does not compress, and a little more.
        return 1.02;
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
        // A 16-bit word for every byte.
        return 2.0;
    default:
        return 1.0;
    }
}

// The number of a tiled part's levels in one direction, as the library counts them.
uint64_t getLevelCount(uint64_t size, Imf::LevelRoundingMode rounding)
{
    uint64_t out = 0;
    bool inexact = false;
    for (; size > 1; size >>= 1, ++out)
        inexact |= size & 1;
    return out + (Imf::ROUND_UP == rounding && inexact ? 1 : 0) + 1;
}

// The tiles of one direction of a level, as the library sizes the level.
uint64_t getLevelTiles(uint64_t size, uint64_t level, uint64_t tileSize, Imf::LevelRoundingMode rounding)
{
    const uint64_t divisor = uint64_t(1) << std::min<uint64_t>(level, 63);
    uint64_t levelSize = size / divisor;
    if (Imf::ROUND_UP == rounding && levelSize * divisor < size)
        ++levelSize;
    return (std::max<uint64_t>(levelSize, 1) + tileSize - 1) / tileSize;
}

// How many chunks a tiled part has: its tiles at every level. Exact, as every one of them must be
// in the file.
double getTileCount(const Imf::TileDescription& tiles, uint64_t width, uint64_t height)
{
    const uint64_t tileWidth = std::max(1U, tiles.xSize);
    const uint64_t tileHeight = std::max(1U, tiles.ySize);
    const Imf::LevelRoundingMode rounding = tiles.roundingMode;
    switch (tiles.mode)
    {
    case Imf::ONE_LEVEL:
        return double(getLevelTiles(width, 0, tileWidth, rounding)) *
               double(getLevelTiles(height, 0, tileHeight, rounding));
    case Imf::MIPMAP_LEVELS:
    {
        double out = 0.0;
        for (uint64_t i = 0, n = getLevelCount(std::max(width, height), rounding); i < n; ++i)
            out += double(getLevelTiles(width, i, tileWidth, rounding)) *
                   double(getLevelTiles(height, i, tileHeight, rounding));
        return out;
    }
    default:
    {
        double x = 0.0;
        double y = 0.0;
        for (uint64_t i = 0, n = getLevelCount(width, rounding); i < n; ++i)
            x += double(getLevelTiles(width, i, tileWidth, rounding));
        for (uint64_t i = 0, n = getLevelCount(height, rounding); i < n; ++i)
            y += double(getLevelTiles(height, i, tileHeight, rounding));
        return x * y;
    }
    }
}

// What a part's header claims of the file: the bytes its chunks need at the least (an entry of the
// offset table and a chunk's own header each), and the largest buffer that the library, or the
// reader, sizes from it before it reads a chunk.
void addClaims(const Imf::Header& header, bool multiPart, double& tableBytes, double& bufferBytes)
{
    const Imath::Box2i& data = header.dataWindow();
    const double width = std::max(0.0, double(data.max.x) - data.min.x + 1.0);
    const double height = std::max(0.0, double(data.max.y) - data.min.y + 1.0);
    double pixelBytes = 0.0;
    double rowBytes = 0.0;
    double channelBytesMax = 0.0;
    for (auto i = header.channels().begin(); i != header.channels().end(); ++i)
    {
        const Imf::Channel& c = i.channel();
        const double bytes = Imf::HALF == c.type ? 2.0 : 4.0;
        pixelBytes += bytes;
        rowBytes += (width / std::max(1, c.xSampling) + 1.0) * bytes;
        channelBytesMax = std::max(channelBytesMax, bytes);
    }
    const Imf::Compression compression = header.compression();
    const bool tiled = header.hasTileDescription();
    double chunks = 0.0;
    double chunkBytes = 0.0;
    double rowsOfChunks = 0.0;
    if (tiled)
    {
        const Imf::TileDescription& tiles = header.tileDescription();
        chunks = width < 1.0 || height < 1.0 ? 0.0 : getTileCount(tiles, uint64_t(width), uint64_t(height));
        // A tile's buffer is as large as the tile, whatever the data window; reading tiles as
        // rows, the library keeps a whole row of tiles of each channel.
        chunkBytes = double(std::max(1U, tiles.xSize)) * std::max(1U, tiles.ySize) * pixelBytes;
        rowsOfChunks = width * std::max(1U, tiles.ySize) * 4.0;
    }
    else
    {
        // Every chunk's buffer holds a whole block of rows, however few rows the part has.
        const double rows = getBlockRows(compression);
        chunks = std::ceil(height / rows);
        chunkBytes = rowBytes * rows;
    }
    if (header.hasChunkCount())
        chunks = std::max(chunks, double(header.chunkCount()));
    const double chunkHeaderBytes = (multiPart ? 4.0 : 0.0) + (tiled ? 20.0 : 8.0);
    tableBytes += chunks * (8.0 + chunkHeaderBytes);
    bufferBytes = std::max({bufferBytes, chunkBytes * getDecoderBufferRatio(compression), rowsOfChunks,
                            // The library's tables of every row, and the reader's row of the data
                            // window, of up to four channels of the widest type.
                            height * 8.0, width * 4.0 * channelBytesMax,
                            // The pixels that the part claims.
                            rowBytes * height});
}

// The bytes of every header of the file after the magic number and the version, each length
// in them checked before its bytes are read.
std::vector<uint8_t> readHeaderBytes(ByteSource& source, int version)
{
    std::vector<uint8_t> out;
    HeaderBytes bytes(source, out);
    const size_t nameSize = version & Imf::LONG_NAMES_FLAG ? 255 : 31;
    const bool multiPart = Imf::isMultiPart(version);
    // The C++ interface keeps the last of two attributes of one name, the C core the first: the
    // reader would size the image by one header and decode the chunks by another.
    std::set<std::string> names;
    for (;;)
    {
        const std::string name = bytes.copyName(nameSize);
        if (name.empty())
        {
            // A multi-part file's headers end with an empty one.
            if (!multiPart || names.empty())
                return out;
            names.clear();
            continue;
        }
        if (!names.insert(name).second)
            throw Iex::InputExc("Invalid header: two attributes named " + name + ".");
        const std::string type = bytes.copyName(nameSize);
        const int32_t size = bytes.copyInt();
        if (size < 0)
            throw Iex::InputExc("Invalid attribute size.");
        const size_t at = out.size();
        bytes.copy(size_t(size));
        bytes.checkValue(type, at, size_t(size));
    }
}
} // namespace

std::optional<Imf::Header> readHeader(const std::string& fileName, const GetText& getText)
{
    auto io = Core::FileSystem::FileIO::create();
    io->open(fileName, Core::FileSystem::FileIO::Mode::Read);
    FileSource file(io);
    BufferedSource source(file);
    uint8_t start[8] = {};
    if (source.getRemaining() < 8)
        return std::nullopt;
    source.read(start, 8);
    int magic = 0;
    int version = 0;
    for (int i = 3; i >= 0; --i)
    {
        magic = (magic << 8) | start[i];
        version = (version << 8) | start[4 + i];
    }
    if (magic != Imf::MAGIC)
        return std::nullopt;
    const bool multiPart = Imf::isMultiPart(version);
    const std::vector<uint8_t> headerBytes = readHeaderBytes(source, version);
    MemoryStream stream(fileName, headerBytes);
    Imf::Header header;
    header.readFrom(stream, version);

    // Every part's chunks are in the file after the headers, and the library sizes its tables and
    // buffers from every part's header when it opens the file.
    const uint64_t room = source.getSize() - source.getPos();
    double tableBytes = 0.0;
    double bufferBytes = 0.0;
    addClaims(header, multiPart, tableBytes, bufferBytes);
    while (multiPart && stream.tellg() + 1 < headerBytes.size())
    {
        Imf::Header part;
        part.readFrom(stream, version);
        addClaims(part, multiPart, tableBytes, bufferBytes);
    }
    if (tableBytes > double(room) ||
        (bufferBytes > double(imageByteCountUnchecked) && bufferBytes / double(codecRatioMax) > double(room)))
        throw getError(fileName, "error_incomplete_file", getText);
    return header;
}
} // namespace zyl::AV::IO::OpenEXR
