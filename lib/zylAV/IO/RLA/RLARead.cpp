/*
 * Decodes RLA images in two steps. readHeader checks the fixed header, derives the size and pixel
 * type from it, and stores the table of row positions in the Storage. readImage then seeks to each
 * row through that table and reads one length-prefixed chunk per channel: float chunks of 32 bits
 * are plain samples, the others are run-length coded byte planes that decodePlane spreads over the
 * interleaved row. Ten-bit rows take a detour through a scratch row and are packed into 32-bit
 * words at the end.
 */
#include <zylAV/IO/RLA/RLARead.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>

#include <zylAV/Image/Image.h>

#include <algorithm>
#include <cstring>

namespace zyl::AV::IO::RLA
{
namespace
{
constexpr size_t headerByteCount = 740;

// Big-endian and signed: the bytes FF FE give -2. Window edges may therefore be negative.
int16_t get16(const uint8_t* p)
{
    return static_cast<int16_t>((p[0] << 8) | p[1]);
}

//! Decodes one byte plane of count bytes, stride bytes apart, from
//! runs that start with a signed count byte k: k >= 0 repeats the
//! next byte k + 1 times, k < 0 copies the -k bytes that follow. A
//! run that passes the end of the plane is consumed whole and its
//! surplus dropped. Returns false when a run reaches past the data.
bool decodePlane(const uint8_t* data, size_t size, size_t& p, uint8_t* out, size_t count, size_t stride)
{
    // For example, with count 5 the bytes 02 07 FE 05 06 decode to 7 7 7 5 6: k = 2 repeats the 7
    // three times, then k = -2 copies two bytes.
    size_t x = 0;
    while (x < count)
    {
        if (p >= size)
        {
            return false;
        }
        const int8_t k = static_cast<int8_t>(data[p++]);
        if (k >= 0)
        {
            if (p >= size)
            {
                return false;
            }
            const uint8_t value = data[p++];
            const size_t stored = std::min(size_t(k) + 1, count - x);
            for (size_t i = 0; i < stored; ++i, out += stride)
            {
                *out = value;
            }
            x += stored;
        }
        else
        {
            // The negation is done in int, so k = -128 correctly becomes 128.
            const size_t n = static_cast<size_t>(-k);
            if (n > size - p)
            {
                return false;
            }
            const size_t stored = std::min(n, count - x);
            for (size_t i = 0; i < stored; ++i, out += stride)
            {
                *out = data[p + i];
            }
            // The position moves by the whole run, not just the stored part, because the next
            // plane is decoded from where this one stops.
            p += n;
            x += stored;
        }
    }
    return true;
}

// Returns None for whatever the reader cannot decode. Storage type 3 means floating point, of 16
// or 32 bits; other storage types are treated as integers, with 32-bit integers refused. The
// channel count is checked first because it indexes the tables.
Image::Type getType(int16_t storageType, uint8_t channelCount, uint8_t bitDepth)
{
    if (channelCount < 1 || channelCount > 4)
    {
        return Image::Type::None;
    }
    if (3 == storageType)
    {
        static const Image::Type f16[] = {Image::Type::L_F16, Image::Type::LA_F16, Image::Type::RGB_F16,
                                          Image::Type::RGBA_F16};
        static const Image::Type f32[] = {Image::Type::L_F32, Image::Type::LA_F32, Image::Type::RGB_F32,
                                          Image::Type::RGBA_F32};
        return 16 == bitDepth   ? f16[channelCount - 1]
               : 32 == bitDepth ? f32[channelCount - 1]
                                : Image::Type::None;
    }
    const Image::Type out = Image::getIntType(channelCount, bitDepth);
    return Image::DataType::U32 == Image::getDataType(out) ? Image::Type::None : out;
}
} // namespace

Info readHeader(ByteSource& source, Storage& storage, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    std::vector<int32_t>& rlaOffsets = storage.rlaOffsets;
    const std::string& fileName = source.getFileName();
    uint8_t header[headerByteCount];
    source.read(header, headerByteCount);
    // The edges are inclusive, hence the + 1: 0 and 1919 give 1920 columns. The sum is done in 32
    // bits, as edges of -32768 and 32767 give 65536, which a 16-bit value could not hold and the
    // check below must see.
    const int32_t width = int32_t(get16(header + 10)) - get16(header + 8) + 1;
    const int32_t height = int32_t(get16(header + 14)) - get16(header + 12) + 1;
    const int16_t storageType = get16(header + 18);
    const int16_t channelCount = get16(header + 20);
    const int16_t matteCount = get16(header + 22);
    const int16_t field = get16(header + 612);
    const int16_t channelBits = get16(header + 658);
    const int16_t matteType = get16(header + 660);
    const int16_t matteBits = get16(header + 662);

    // The image model holds 1 to 65535 columns and rows, and the
    // offset table is sized by the height.
    if (width < 1 || height < 1 || uint64_t(width) > imageSizeMax || uint64_t(height) > imageSizeMax)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }
    // Four bytes per row must be there before the table is sized by a height taken from the file.
    source.require(uint64_t(height) * 4);
    rlaOffsets.resize(height);
    for (auto& i : rlaOffsets)
    {
        i = static_cast<int32_t>(source.readU32(Core::Memory::Endian::MSB));
    }

    // Colour and matte channels count together, so three colours and one matte give a four-channel
    // type. This only works because the matte must share the storage type and bit depth of the
    // colours, as checked next.
    const Image::Type type = getType(storageType, static_cast<uint8_t>(channelCount + matteCount),
                                     static_cast<uint8_t>(channelBits & 0xFF));
    if (matteCount > 1 || matteType != storageType || matteBits != channelBits || Image::Type::None == type ||
        field != 0)
    {
        throwError(fileName, "error_file_not_supported", textSystem);
    }

    const Image::Size size(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    // The y mirror flag records the row order of the file; readImage stores the rows in table
    // order and does not flip them.
    return getImageFileInfo(fileName, Image::Info(size, type, Image::Layout(Image::Mirror(false, true))));
}

std::shared_ptr<Image::Image> readImage(ByteSource& source, const Info& info, const Storage& storage,
                                        const std::shared_ptr<Core::TextSystem>& textSystem, const std::shared_ptr<Image::Pool>& pool)
{
    const std::vector<int32_t>& rlaOffsets = storage.rlaOffsets;
    const std::string& fileName = source.getFileName();
    const Image::Info& imageInfo = info.video.at(0).info;
    const size_t width = imageInfo.size.w;
    const size_t height = imageInfo.size.h;
    const size_t channelCount = Image::getChannelCount(imageInfo.type);
    const Image::DataType dataType = Image::getDataType(imageInfo.type);
    // Ten-bit samples are stored in two bytes and packed afterwards.
    const bool u10 = Image::DataType::U10 == dataType;
    const size_t sampleByteCount = u10 ? 2 : Image::getByteCount(dataType);
    const size_t stride = channelCount * sampleByteCount;
    // Done before the image is created, since the header alone determines how much memory that
    // takes.
    checkEncodedSize(uint64_t(width) * height * Image::getByteCount(imageInfo.type), source.getSize(),
                     fileName, textSystem);

    auto out = Image::Image::create(imageInfo, pool);
    out->setPluginName(pluginName);
    // Room for one unpacked ten-bit row, reused for each row; empty for the other types, which
    // decode straight into the image.
    std::vector<uint8_t> samples(u10 ? width * stride : 0);
    std::vector<uint8_t> chunk;
    for (size_t y = 0; y < height; ++y)
    {
        uint8_t* row = u10 ? samples.data() : out->getData(static_cast<uint16_t>(y));
        // A negative position cannot be reached: the next read fails.
        source.setPos(rlaOffsets.at(y) < 0 ? source.getSize() : uint64_t(rlaOffsets[y]));
        for (size_t c = 0; c < channelCount; ++c)
        {
            // Each channel's chunk starts with its byte length. A length of 0 passes here but
            // fails below, as every row has at least one pixel to fill.
            const int16_t n = static_cast<int16_t>(source.readU16(Core::Memory::Endian::MSB));
            if (n < 0)
            {
                throwError(fileName, "error_read_scanline", textSystem);
            }
            source.require(uint64_t(n));
            chunk.resize(n);
            source.read(chunk.data(), chunk.size());
            uint8_t* sample = row + c * sampleByteCount;
            if (Image::DataType::F32 == dataType)
            {
                // These samples are not run-length coded, so the chunk must hold the full row;
                // bytes beyond it are ignored.
                if (chunk.size() < width * 4)
                {
                    throwError(fileName, "error_read_scanline", textSystem);
                }
                // Stored little-endian, as the layout says.
                for (size_t x = 0; x < width; ++x, sample += stride)
                {
                    const uint8_t* in = chunk.data() + x * 4;
                    sample[0] = in[3];
                    sample[1] = in[2];
                    sample[2] = in[1];
                    sample[3] = in[0];
                }
            }
            else
            {
                // The most significant plane first; samples end up little-endian.
                size_t p = 0;
                for (size_t i = 0; i < sampleByteCount; ++i)
                {
                    // With two-byte samples the first plane goes to byte 1 and the second to byte
                    // 0, so 0x1234 is stored as 34 12. The position p runs on from plane to plane
                    // within the chunk.
                    if (!decodePlane(chunk.data(), chunk.size(), p, sample + sampleByteCount - 1 - i, width,
                                     stride))
                    {
                        throwError(fileName, "error_read_scanline", textSystem);
                    }
                }
            }
        }
        if (u10)
        {
            uint8_t* o = out->getData(static_cast<uint16_t>(y));
            const uint8_t* in = samples.data();
            for (size_t x = 0; x < width; ++x, in += stride, o += 4)
            {
                uint32_t word = 0;
                for (size_t c = 0; c < 3; ++c)
                {
                    // The two bytes can hold more than ten bits, so the value is capat 1023 to
                    // keep it out of the neighbouring channel. The shifts are 22, 12 and 2,
                    // leaving the lowest two bits zero: 1023, 0, 1 gives 0xFFC00004.
                    const uint32_t v = std::min<uint32_t>(in[c * 2] | (in[c * 2 + 1] << 8), 1023);
                    word |= v << (22 - c * 10);
                }
                // Written byte by byte, lowest first, so the result is little-endian on any
                // machine.
                o[0] = static_cast<uint8_t>(word);
                o[1] = static_cast<uint8_t>(word >> 8);
                o[2] = static_cast<uint8_t>(word >> 16);
                o[3] = static_cast<uint8_t>(word >> 24);
            }
        }
    }
    return out;
}
} // namespace zyl::AV::IO::RLA
