#include <zylAV/IO/OpenEXR/OpenEXRHeader.h>

#include <zylAV/IO/ByteSource.h>

#include <zylCore/FileIO.h>

#include <algorithm>
#include <utility>
#include <cstring>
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

// The bytes of every header of the file after the magic number and the version, each length
// in them checked before its bytes are read.
std::vector<uint8_t> readHeaderBytes(ByteSource& source, int version)
{
    std::vector<uint8_t> out;
    HeaderBytes bytes(source, out);
    const size_t nameSize = version & Imf::LONG_NAMES_FLAG ? 255 : 31;
    const bool multiPart = Imf::isMultiPart(version);
    for (size_t attributes = 0;; ++attributes)
    {
        const std::string name = bytes.copyName(nameSize);
        if (name.empty())
        {
            // A multi-part file's headers end with an empty one.
            if (!multiPart || 0 == attributes)
                return out;
            attributes = size_t(-1);
            continue;
        }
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
    const std::vector<uint8_t> headerBytes = readHeaderBytes(source, version);
    MemoryStream stream(fileName, headerBytes);
    Imf::Header header;
    header.readFrom(stream, version);

    const Imath::Box2i& data = header.dataWindow();
    const double width = std::max(0.0, double(data.max.x) - data.min.x + 1.0);
    const double height = std::max(0.0, double(data.max.y) - data.min.y + 1.0);
    const bool tiled = header.hasTileDescription();
    const double tileWidth = tiled ? std::max(1U, header.tileDescription().xSize) : width;
    const double blockRows =
        tiled ? std::max(1U, header.tileDescription().ySize) : getBlockRows(header.compression());
    double rowBytes = 0.0;
    double blockBytes = 0.0;
    for (auto i = header.channels().begin(); i != header.channels().end(); ++i)
    {
        const Imf::Channel& c = i.channel();
        const double bytes = Imf::HALF == c.type ? 2.0 : 4.0;
        rowBytes += (width / std::max(1, c.xSampling) + 1.0) * bytes;
        blockBytes += (tileWidth / std::max(1, c.xSampling) + 1.0) * bytes * blockRows;
    }
    const double blockCount = (width / tileWidth + 1.0) * (height / blockRows + 1.0);
    const double claimed = std::max({rowBytes * height, blockBytes, blockCount * 8.0});
    if (claimed > double(imageByteCountUnchecked) &&
        claimed / double(codecRatioMax) > double(source.getSize()))
        throw getError(fileName, "error_incomplete_file", getText);
    return header;
}
} // namespace zyl::AV::IO::OpenEXR
