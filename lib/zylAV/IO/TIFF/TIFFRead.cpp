#include <zylAV/IO/TIFF/TIFFRead.h>

#include <zylAV/IO/TIFF/TIFFBufferedRead.h>
#include <zylAV/IO/TIFF/TIFFSupport.h>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zyl::AV::IO::TIFF
{
namespace
{
// One per call, never shared.
struct File : Handle
{
    bool palette = false;
    uint16_t* colormap[3] = {nullptr, nullptr, nullptr};
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    bool planes = false; //!< One plane per sample.
    //! WhiteIsZero: 0 is the brightest value, so the grey samples are turned over.
    bool minIsWhite = false;
    //! Two's complement samples, read as floats.
    bool signedInts = false;
    //! The codec may report a scanline decoded without filling all of it.
    bool mayFallShort = false;
    //! The rows stored are the picture's columns.
    bool transposed = false;
};

// libtiff's uncompressed, PackBits and LZW decoders fill a scanline or fail. Its JPEG decoder
// fills only the width of the stream, which a damaged directory can make narrower than the
// image, and its Deflate decoder, through libdeflate, stops short of a stream longer than the
// scanline: both still report success.
bool fillsOrFails(uint16_t compression)
{
    return COMPRESSION_NONE == compression || COMPRESSION_PACKBITS == compression ||
           COMPRESSION_LZW == compression;
}

//! Grey of fewer than 8 bits (bilevel scans and faxes) is widened to 8 bits.
bool isPackedGrey(uint16_t photometric, uint16_t sampleFormat, uint16_t bits, uint16_t samples)
{
    const bool grey = PHOTOMETRIC_MINISWHITE == photometric || PHOTOMETRIC_MINISBLACK == photometric;
    return grey && sampleFormat != SAMPLEFORMAT_IEEEFP && sampleFormat != SAMPLEFORMAT_INT && 1 == samples &&
           (1 == bits || 2 == bits || 4 == bits);
}

Image::Type getType(uint16_t photometric, uint16_t sampleFormat, uint16_t bits, uint16_t samples)
{
    switch (photometric)
    {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
        if (samples < 1 || samples > 4)
            return Image::Type::None;
        if (isPackedGrey(photometric, sampleFormat, bits, samples))
            return Image::Type::L_U8;
        if (SAMPLEFORMAT_IEEEFP == sampleFormat)
            return 16 == bits || 32 == bits ? Image::getFloatType(uint8_t(samples), uint8_t(bits))
                                            : Image::Type::None;
        // The image model has no signed integers, and floats hold every 8- and 16-bit value
        // apart, in order, with the sign. Turning WhiteIsZero over has no meaning for them.
        if (SAMPLEFORMAT_INT == sampleFormat)
            return (8 == bits || 16 == bits) && photometric != PHOTOMETRIC_MINISWHITE
                       ? Image::getFloatType(uint8_t(samples), 32)
                       : Image::Type::None;
        if (10 == bits)
            return 3 == samples ? Image::Type::RGB_U10 : Image::Type::None;
        return 8 == bits || 16 == bits || 32 == bits ? Image::getIntType(uint8_t(samples), uint8_t(bits))
                                                     : Image::Type::None;
    case PHOTOMETRIC_PALETTE:
        // Indices of other sizes would need a colour map of another size.
        return 1 == samples && (1 == bits || 2 == bits || 4 == bits || 8 == bits) ? Image::Type::RGB_U8
                                                                                  : Image::Type::None;
    default:
        return Image::Type::None;
    }
}

// Orientations 5 to 8 store the picture's columns as rows: the rows read are transposed, then
// mirrored as the orientation says (mirror.x turns the columns of the transposed image over,
// mirror.y its rows).
bool isTransposed(uint16_t orientation)
{
    return orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
}

Image::Mirror getMirror(uint16_t orientation)
{
    switch (orientation)
    {
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_RIGHTTOP:
        return Image::Mirror(true, false);
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_RIGHTBOT:
        return Image::Mirror(true, true);
    case ORIENTATION_BOTLEFT:
    case ORIENTATION_LEFTBOT:
        return Image::Mirror(false, true);
    default:
        return Image::Mirror();
    }
}

// The image of the stored rows with its rows and columns swapped.
std::shared_ptr<Image::Image> transpose(const Image::Image& in, const std::shared_ptr<Image::Pool>& pool)
{
    Image::Info info = in.getInfo();
    std::swap(info.size.w, info.size.h);
    auto out = Image::Image::create(info, pool);
    out->setPluginName(in.getPluginName());
    const size_t p = in.getPixelByteCount();
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        uint8_t* row = out->getData(y);
        const uint8_t* column = in.getData() + size_t(y) * p;
        const size_t step = in.getScanlineByteCount();
        for (uint16_t x = 0; x < info.size.w; ++x, row += p, column += step)
            std::memcpy(row, column, p);
    }
    return out;
}

Image::Info open(const std::string& fileName, File& file, Tags* tags, const GetText& getText)
{
    disableLibraryMessages();
    file.tiff = openBufferedRead(fileName);
    if (!file.tiff)
        throw getError(fileName, "error_file_open", getText);
    ::TIFF* tiff = file.tiff;
    // Tiles cannot be read by scanlines: refused before anyone takes the file for readable.
    if (TIFFIsTiled(tiff))
        throw getError(fileName, "error_tiff_tiled", getText);

    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0;
    uint16_t samples = 0;
    uint16_t bits = 0;
    uint16_t sampleFormat = 0;
    uint16_t orientation = 0;
    uint16_t planarConfig = 0;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COLORMAP, &file.colormap[0], &file.colormap[1], &file.colormap[2]);

    const Image::Type type = getType(photometric, sampleFormat, bits, samples);
    file.palette = PHOTOMETRIC_PALETTE == photometric;
    file.bitsPerSample = bits;
    file.samplesPerPixel = samples;
    file.minIsWhite = PHOTOMETRIC_MINISWHITE == photometric;
    file.signedInts = SAMPLEFORMAT_INT == sampleFormat && !file.palette;
    file.planes = PLANARCONFIG_SEPARATE == planarConfig && samples > 1;
    file.mayFallShort = !fillsOrFails(compression);
    if (Image::Type::None == type ||
        (file.palette && !(file.colormap[0] && file.colormap[1] && file.colormap[2])) ||
        (file.planes && Image::Type::RGB_U10 == type))
        throw getError(fileName, "error_unsupported_image_type", getText);
    checkImageSize(fileName, width, height, Image::getByteCount(type), getFileSize(TIFFFileno(tiff)),
                   getText);

    // The library fills a whole scanline of its own size: it must
    // fit the image's row, or one plane's row for separate planes.
    const uint64_t scanlineByteCount = TIFFScanlineSize64(tiff);
    const uint64_t rowByteCount =
        file.planes ? uint64_t(width) * (bits / 8) : uint64_t(width) * Image::getByteCount(type);
    if (0 == scanlineByteCount || scanlineByteCount > rowByteCount)
        throw getError(fileName, "error_unsupported_image_type", getText);

    if (tags)
    {
        const std::pair<ttag_t, const char*> fields[] = {{TIFFTAG_ARTIST, "Creator"},
                                                         {TIFFTAG_IMAGEDESCRIPTION, "Description"},
                                                         {TIFFTAG_COPYRIGHT, "Copyright"},
                                                         {TIFFTAG_DATETIME, "Time"}};
        for (const auto& field : fields)
        {
            const char* text = nullptr;
            if (TIFFGetField(tiff, field.first, &text) && text)
                tags->setTag(field.second, text);
        }
    }

    file.transposed = isTransposed(orientation);
    return Image::Info(uint16_t(width), uint16_t(height), type, Image::Layout(getMirror(orientation)));
}

// Packed indices or grey levels of fewer than 8 bits, most significant first,
// become one byte each; from the last, so that no byte is
// overwritten before it is read.
void unpackIndices(uint8_t* data, int width, int bits)
{
    const int perByte = 8 / bits;
    const int mask = (1 << bits) - 1;
    for (int i = width - 1; i >= 0; --i)
    {
        const int shift = 8 - bits * (i % perByte + 1);
        data[i] = uint8_t((data[i / perByte] >> shift) & mask);
    }
}

//! Unpacked grey levels of fewer than 8 bits spread over the 8-bit range.
void widenGrey(uint8_t* data, int width, int bits)
{
    const int scale = 255 / ((1 << bits) - 1);
    for (int i = 0; i < width; ++i)
        data[i] = uint8_t(data[i] * scale);
}

//! Turns the grey (or colour) samples of a WhiteIsZero row over, leaving alpha
//! as it is; integer samples.
void invertRow(uint8_t* data, int width, Image::Type type)
{
    const size_t channels = Image::getChannelCount(type);
    const size_t colors = 2 == channels || 4 == channels ? channels - 1 : channels;
    switch (Image::getDataType(type))
    {
    case Image::DataType::U8:
        for (int x = 0; x < width; ++x, data += channels)
            for (size_t c = 0; c < colors; ++c)
                data[c] = uint8_t(255 - data[c]);
        break;
    case Image::DataType::U16:
    {
        auto samples = reinterpret_cast<uint16_t*>(data);
        for (int x = 0; x < width; ++x, samples += channels)
            for (size_t c = 0; c < colors; ++c)
                samples[c] = uint16_t(65535 - samples[c]);
        break;
    }
    case Image::DataType::U32:
    {
        auto samples = reinterpret_cast<uint32_t*>(data);
        for (int x = 0; x < width; ++x, samples += channels)
            for (size_t c = 0; c < colors; ++c)
                samples[c] = 4294967295U - samples[c];
        break;
    }
    default:
        break;
    }
}

// Three 10-bit samples per pixel, packed without gaps, most
// significant bit first, become one little-endian word per pixel (R in bits 31..22,
// G in 21..12, B in 11..2). Pixel i is read from bytes below 4i + 4
// and written to bytes 4i to 4i + 3, so going from the last pixel
// overwrites only bytes already read.
void unpack10(uint8_t* data, int width)
{
    for (int i = width - 1; i >= 0; --i)
    {
        const uint64_t bit = uint64_t(i) * 30;
        const uint64_t first = bit / 8;
        const uint64_t last = (bit + 29) / 8;
        uint64_t value = 0;
        for (uint64_t b = first; b <= last; ++b)
            value = (value << 8) | data[b];
        const uint64_t unused = (last + 1) * 8 - (bit + 30);
        const uint32_t rgb = uint32_t((value >> unused) & 0x3FFFFFFF);
        const uint32_t word = rgb << 2;
        uint8_t* out = data + i * 4;
        out[0] = uint8_t(word);
        out[1] = uint8_t(word >> 8);
        out[2] = uint8_t(word >> 16);
        out[3] = uint8_t(word >> 24);
    }
}
// A signed sample as a float: the largest positive value gives 1, and the most
// negative a little below -1, so that every value keeps a place of its own.
float signedToFloat(const uint8_t* sample, uint16_t bits)
{
    if (8 == bits)
        return float(int8_t(*sample)) / 127.F;
    int16_t value = 0;
    memcpy(&value, sample, sizeof(value));
    return float(value) / 32767.F;
}

// The samples of a row, one or two bytes each, become floats in place; from the last,
// as sample i is read from below byte 2i + 2 and written to bytes 4i to 4i + 3.
void signedRowToFloat(uint8_t* data, size_t sampleCount, uint16_t bits)
{
    const size_t sampleByteCount = bits / 8;
    for (size_t i = sampleCount; i-- > 0;)
    {
        const float value = signedToFloat(data + i * sampleByteCount, bits);
        memcpy(data + i * sizeof(float), &value, sizeof(float));
    }
}
} // namespace

void paletteLoad(uint8_t* data, int width, int bytesPerSample, const uint16_t* red, const uint16_t* green,
                 const uint16_t* blue)
{
    switch (bytesPerSample)
    {
    case 1:
        for (int i = width - 1; i >= 0; --i)
        {
            const uint8_t index = data[i];
            data[i * 3] = uint8_t(red[index] >> 8);
            data[i * 3 + 1] = uint8_t(green[index] >> 8);
            data[i * 3 + 2] = uint8_t(blue[index] >> 8);
        }
        break;
    case 2:
    {
        auto samples = reinterpret_cast<uint16_t*>(data);
        for (int i = width - 1; i >= 0; --i)
        {
            const uint16_t index = samples[i];
            samples[i * 3] = red[index];
            samples[i * 3 + 1] = green[index];
            samples[i * 3 + 2] = blue[index];
        }
        break;
    }
    default:
        break;
    }
}

Image::Info readInfo(const std::string& fileName, Tags& tags, const GetText& getText)
{
    File file;
    Image::Info out = open(fileName, file, &tags, getText);
    if (file.transposed)
        std::swap(out.size.w, out.size.h);
    return out;
}

namespace
{
// The rows as stored.
std::shared_ptr<Image::Image> readStored(const std::string& fileName, File& file, const GetText& getText,
                                         const std::shared_ptr<Image::Pool>& pool)
{
    const Image::Info info = open(fileName, file, nullptr, getText);
    auto out = Image::Image::create(info, pool);
    out->setPluginName(pluginName);
    const uint16_t h = info.size.h;
    const int w = info.size.w;
    if (file.planes)
    {
        // Plane after plane, so that each strip is decoded once.
        const size_t sampleByteCount = file.bitsPerSample / 8;
        const size_t pixelByteCount = sampleByteCount * file.samplesPerPixel;
        std::vector<uint8_t> plane(static_cast<size_t>(TIFFScanlineSize64(file.tiff)));
        for (uint16_t s = 0; s < file.samplesPerPixel; ++s)
        {
            for (uint16_t y = 0; y < h; ++y)
            {
                if (file.mayFallShort)
                    std::fill(plane.begin(), plane.end(), 0);
                if (-1 == TIFFReadScanline(file.tiff, plane.data(), y, s))
                    throw getError(fileName, "error_read_scanline", getText);
                const uint8_t* in = plane.data();
                if (file.signedInts)
                {
                    auto row = reinterpret_cast<float*>(out->getData(y)) + s;
                    for (int x = 0; x < w; ++x, row += file.samplesPerPixel, in += sampleByteCount)
                        *row = signedToFloat(in, file.bitsPerSample);
                    continue;
                }
                uint8_t* row = out->getData(y) + s * sampleByteCount;
                for (int x = 0; x < w; ++x, row += pixelByteCount, in += sampleByteCount)
                    memcpy(row, in, sampleByteCount);
            }
        }
        if (file.minIsWhite)
            for (uint16_t y = 0; y < h; ++y)
                invertRow(out->getData(y), w, info.type);
        return out;
    }
    for (uint16_t y = 0; y < h; ++y)
    {
        uint8_t* row = out->getData(y);
        // What the codec leaves of the row is zero, not what the buffer held.
        if (file.mayFallShort)
            std::memset(row, 0, out->getScanlineByteCount());
        if (-1 == TIFFReadScanline(file.tiff, row, y, 0))
            throw getError(fileName, "error_read_scanline", getText);
        if (file.palette)
        {
            if (file.bitsPerSample < 8)
                unpackIndices(row, w, file.bitsPerSample);
            paletteLoad(row, w, 1, file.colormap[0], file.colormap[1], file.colormap[2]);
        }
        else if (Image::Type::RGB_U10 == info.type)
            unpack10(row, w);
        else if (file.signedInts)
            signedRowToFloat(row, size_t(w) * file.samplesPerPixel, file.bitsPerSample);
        else if (file.bitsPerSample < 8)
        {
            unpackIndices(row, w, file.bitsPerSample);
            widenGrey(row, w, file.bitsPerSample);
        }
        if (file.minIsWhite)
            invertRow(row, w, info.type);
    }
    return out;
}

} // namespace

std::shared_ptr<Image::Image> readImage(const std::string& fileName, const GetText& getText, const std::shared_ptr<Image::Pool>& pool)
{
    File file;
    auto out = readStored(fileName, file, getText, pool);
    return file.transposed ? transpose(*out, pool) : out;
}

std::shared_ptr<Image::Image> readFileImage(const std::string& fileName, const NoOptions&,
                                            const ReadContext& context, std::vector<std::string>&)
{
    return readImage(fileName, getTextFunction(context.textSystem), context.pool);
}
} // namespace zyl::AV::IO::TIFF
