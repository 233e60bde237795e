/*
 * Translates between the 2048-byte DPX header and the library's image information, tags and colour
 * profile. Reading starts from a header filled with undefined values, loads the sections that the
 * file really has, converts them to the machine's byte order and only then interprets them,
 * leaving the source at the first pixel. Writing fills the same structure in machine order,
 * converts it last and stores it; the file size stays 0 until writeFinish runs after the pixels.
 * Tag names and the meaning of undefined fields are shared by both directions.
 */
#include <zylAV/IO/DPX/DPXHeader.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/IO.h>

#include <zylCore/FileIO.h>
#include <zylCore/Memory.h>
#include <zylCore/Speed.h>
#include <zylCore/Time.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zyl::AV::IO::DPX
{
// These checks pin the structure to the file's layout. A field added, resized or padded by the
// compiler would shift everything after it, and both the raw reads and the offsets in
// convertEndian would then hit the wrong bytes.
static_assert(sizeof(Header) == 2048, "the header is read and written as raw bytes");
static_assert(offsetof(Header, file.time) == 136);
static_assert(offsetof(Header, file.encryptionKey) == 660);
static_assert(offsetof(Header, image) == 768);
static_assert(offsetof(Header, image.elem) == 780);
static_assert(sizeof(Header::Element) == 72);
static_assert(offsetof(Header, source) == 1408);
static_assert(offsetof(Header, source.border) == 1620);
static_assert(offsetof(Header, film) == 1664);
static_assert(offsetof(Header, film.frame) == 1712);
static_assert(offsetof(Header, film.slate) == 1764);
static_assert(offsetof(Header, tv) == 1920);
static_assert(offsetof(Header, tv.frameRate) == 1940);
static_assert(offsetof(Header, tv.integrationTimes) == 1968);

namespace
{
// Offset and size of each section; together they cover the header without a gap, as 768 + 640 +
// 256 + 256 + 128 = 2048. The first three form the generic header of 1664 bytes, the last two the
// industry header of 384. The reader takes the end of the generic header from the fourth entry, so
// the order matters.
const std::vector<Cineon::Section> sections = {{0, 768}, {768, 640}, {1408, 256}, {1664, 256}, {1920, 128}};

//! The reader's name of the break point, which the writer takes as well, so
//! that the tag survives a round trip; callers may also give it under the
//! name it is documented with, which comes first.
const std::string breakPointTag = "TV Breakpoint";
const std::string breakPointWriteTag = "TV Break Point";

void swap(void* data, size_t count, size_t wordSize)
{
    Core::Memory::endian(data, count, wordSize);
}

void zeroText(char* field, size_t size)
{
    std::memset(field, 0, size);
}

std::string pair(const std::string& a, const std::string& b)
{
    return a + " " + b;
}

// An undefined value sets no tag, so callers can tell "not given" from a real number. The count
// and byte variants below follow the same rule.
void floatToTag(Tags& tags, const std::string& name, float value)
{
    if (Cineon::isValidDPXFloat(value))
    {
        tags.setTag(name, floatToString(value));
    }
}

void countToTag(Tags& tags, const std::string& name, uint32_t value)
{
    if (Cineon::isValidCount(value))
    {
        tags.setTag(name, std::to_string(value));
    }
}

void byteToTag(Tags& tags, const std::string& name, uint8_t value)
{
    if (Cineon::isValid(value))
    {
        tags.setTag(name, std::to_string(value));
    }
}

// Zero, negative and vanishingly small values count as no rate, so the speed set before the header
// was read stays in force.
bool isRate(float value)
{
    return Cineon::isValidDPXFloat(value) && value > 0.000001F;
}

//! The key code, when its five parts are printable numbers. A part
//! that is no number leaves the tag out: one odd field must not
//! make the whole file unreadable.
void keycodeToTag(Tags& tags, const Header::Film& film)
{
    // Listed in the order in which keycodeToString takes them, since the values are passed on by
    // index.
    const std::pair<const char*, size_t> parts[] = {{film.id, sizeof(film.id)},
                                                    {film.type, sizeof(film.type)},
                                                    {film.prefix, sizeof(film.prefix)},
                                                    {film.count, sizeof(film.count)},
                                                    {film.offset, sizeof(film.offset)}};
    int values[5] = {};
    for (size_t i = 0; i < 5; ++i)
    {
        if (!Cineon::isValid(parts[i].first, parts[i].second))
        {
            return;
        }
        try
        {
            // stoi throws both for text that starts with no number and for a number beyond the
            // range of int; either way the tag is left out.
            values[i] = std::stoi(Cineon::toString(parts[i].first, parts[i].second));
        }
        catch (const std::exception&)
        {
            return;
        }
    }
    tags.setTag("Keycode",
                Core::Time::keycodeToString(values[0], values[1], values[2], values[3], values[4]));
}

// Maps packing, descriptor and bit depth to a pixel type, or to None for a combination the reader
// does not support, which read() turns into an error. Descriptor 50 stands for RGB, 51 for RGBA
// and 6 for a single channel. The alignment is 4 only for 10-bit RGB, whose pixel is one whole
// word; the 1 given otherwise is provisional, as read() may raise it after looking at the file's
// size.
Image::Type getType(const Header::Element& elem, int& alignment)
{
    alignment = 1;
    switch (elem.packing)
    {
    case 0:
        // Bit-packed 10-bit data runs across word boundaries; it
        // is refused rather than read as one word per pixel,
        // which would garble it.
        switch (elem.descriptor)
        {
        case 50:
            switch (elem.bitDepth)
            {
            case 8:
                return Image::Type::RGB_U8;
            case 16:
                return Image::Type::RGB_U16;
            case 32:
                return Image::Type::RGB_U32;
            default:
                break;
            }
            break;
        case 51:
        case 6:
            switch (elem.bitDepth)
            {
            case 8:
            case 16:
            case 32:
                // For example, descriptor 51 at 16 bits asks for four 16-bit channels, and
                // descriptor 6 at 8 bits for one 8-bit channel.
                return Image::getIntType(51 == elem.descriptor ? 4 : 1, elem.bitDepth);
            default:
                break;
            }
            break;
        default:
            break;
        }
        break;
    case 1:
        if (10 == elem.bitDepth && 50 == elem.descriptor)
        {
            alignment = 4;
            return Image::Type::RGB_U10;
        }
        // At 16 bits the channel counts are the same as under packing 0: 3, 4 or 1.
        if (16 == elem.bitDepth)
        {
            switch (elem.descriptor)
            {
            case 50:
                return Image::getIntType(3, 16);
            case 51:
                return Image::getIntType(4, 16);
            case 6:
                return Image::getIntType(1, 16);
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
    return Image::Type::None;
}

// The counterpart of getType for the descriptor byte. A type without an entry gets 0xFF, the same
// undefined value that zero() leaves in every numeric byte.
uint8_t getDescriptor(Image::Type type)
{
    switch (type)
    {
    case Image::Type::L_U8:
    case Image::Type::L_U16:
    case Image::Type::L_F16:
    case Image::Type::L_F32:
        return 6;
    case Image::Type::RGB_U8:
    case Image::Type::RGB_U10:
    case Image::Type::RGB_U16:
    case Image::Type::RGB_F16:
    case Image::Type::RGB_F32:
        return 50;
    case Image::Type::RGBA_U8:
    case Image::Type::RGBA_U16:
    case Image::Type::RGBA_F16:
    case Image::Type::RGBA_F32:
        return 51;
    default:
        return 0xFF;
    }
}
} // namespace

// Marks every field as undefined, despite the name: numbers become all ones, so that a 32-bit
// count reads 4294967295 and a float is NaN, while the text fields listed below become empty. Both
// read() and write() rely on this start, because a field that neither the file nor a tag supplies
// must not look like a real value.
void zero(Header& header)
{
    std::memset(&header, 0xFF, sizeof(Header));

    zeroText(header.file.magic, sizeof(header.file.magic));
    zeroText(header.file.version, sizeof(header.file.version));
    zeroText(header.file.name, sizeof(header.file.name));
    zeroText(header.file.time, sizeof(header.file.time));
    zeroText(header.file.creator, sizeof(header.file.creator));
    zeroText(header.file.project, sizeof(header.file.project));
    zeroText(header.file.copyright, sizeof(header.file.copyright));

    zeroText(header.source.file, sizeof(header.source.file));
    zeroText(header.source.time, sizeof(header.source.time));
    zeroText(header.source.inputDevice, sizeof(header.source.inputDevice));
    zeroText(header.source.inputSerial, sizeof(header.source.inputSerial));

    zeroText(header.film.id, sizeof(header.film.id));
    zeroText(header.film.type, sizeof(header.film.type));
    zeroText(header.film.offset, sizeof(header.film.offset));
    zeroText(header.film.prefix, sizeof(header.film.prefix));
    zeroText(header.film.count, sizeof(header.film.count));
    zeroText(header.film.format, sizeof(header.film.format));
    zeroText(header.film.frameID, sizeof(header.film.frameID));
    zeroText(header.film.slate, sizeof(header.film.slate));
}

// Reverses the bytes of every multi-byte number in place. Applying it twice restores the original,
// so the same function serves reading and writing, and it must run exactly once per header. Text
// and single-byte fields have no byte order and are left out. A new numeric field has to be added
// to one of these runs.
void convertEndian(Header& header)
{
    // By offset into the whole record: runs of neighbouring fields
    // are swapped in one go.
    uint8_t* p = reinterpret_cast<uint8_t*>(&header);
    swap(p + offsetof(Header, file.imageOffset), 1, 4);
    // Five neighbouring words, from the file size through the ditto key to the three header sizes.
    swap(p + offsetof(Header, file.size), 5, 4);
    swap(p + offsetof(Header, file.encryptionKey), 1, 4);

    swap(p + offsetof(Header, image.orient), 2, 2);
    swap(p + offsetof(Header, image.size), 2, 4);
    for (size_t i = 0; i < 8; ++i)
    {
        // Each of the eight elements is converted, used or not. The single-byte fields between the
        // first two runs, such as descriptor and bitDepth, are stepped over.
        uint8_t* elem = p + offsetof(Header, image.elem) + i * sizeof(Header::Element);
        swap(elem + offsetof(Header::Element, dataSign), 5, 4);
        swap(elem + offsetof(Header::Element, packing), 2, 2);
        swap(elem + offsetof(Header::Element, dataOffset), 3, 4);
    }

    swap(p + offsetof(Header, source.offset), 6, 4);
    swap(p + offsetof(Header, source.border), 4, 2);
    swap(p + offsetof(Header, source.pixelAspect), 4, 4);

    swap(p + offsetof(Header, film.frame), 5, 4);

    swap(p + offsetof(Header, tv.timecode), 2, 4);
    swap(p + offsetof(Header, tv.sampleRate), 10, 4);
}

// Parses a header and leaves the source at the first pixel. The order is fixed: the magic number
// gives the byte order, which is needed to read the header's own size, which in turn limits how
// much more may be loaded. The image checks come before the tags, so an unsupported file fails
// early. The returned header is in the machine's byte order.
Header read(ByteSource& source, Info& info, Cineon::ColorProfile& colorProfile,
            const std::shared_ptr<Core::TextSystem>& textSystem, bool* swapOut)
{
    const std::string& fileName = source.getFileName();
    Header header;
    // Sections that the file does not store are never loaded, and must then read as undefined.
    zero(header);

    // Magic number and byte order.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&header);
    // The first magic number marks a big-endian file and the second a little-endian one, the same
    // order that write() uses.
    const Core::Memory::Endian fileEndian =
        Cineon::readStart(source, info, bytes, sections[0], magic[0], magic[1], textSystem);
    const bool swapped = fileEndian != Core::Memory::getEndian();

    // The generic header is always there; writers that store no industry
    // header, or only part of it, say so in its size and may start the pixels
    // right after the generic header. Sections past the industry size hold
    // pixels or user data, never header fields; pixels that start inside
    // the header would be read from the header's own bytes.
    uint32_t industrySize = header.file.industryHeaderSize;
    uint32_t imageOffset = header.file.imageOffset;
    if (swapped)
    {
        swap(&industrySize, 1, 4);
        swap(&imageOffset, 1, 4);
    }
    // An undefined size (all ones) stands for the whole industry header.
    const uint64_t genericEnd = sections[3].offset;
    // The sum is made in 64 bits, so an all-ones size cannot wrap round. An industry size of 384
    // gives 1664 + 384 = 2048, a size of 0 gives 1664, and 256 gives 1920, which leaves the
    // television section undefined. Anything larger is cut to 2048.
    const uint64_t headerEnd = std::min<uint64_t>(sizeof(Header), genericEnd + industrySize);
    // Offset 0 is let through because it stands for "right after the header" and is resolved
    // further down.
    if (imageOffset != 0 && imageOffset < headerEnd)
    {
        throwError(fileName, "error_unsupported_file", textSystem);
    }
    Cineon::readSections(source, bytes, sections, headerEnd);
    // The conversion waits until the last section is in memory, so that all fields change order
    // together.
    if (Cineon::setReadEndian(info, fileEndian, swapOut))
    {
        convertEndian(header);
    }
    VideoInfo& video = info.video[0];
    Image::Info& imageInfo = video.info;

    // The image.
    if (header.image.elemSize != 1)
    {
        throwError(fileName, "error_unsupported_file", textSystem);
    }
    // An empty image is no picture, and a size that the image model
    // cannot hold is refused rather than cut to 16 bits, which would
    // read the wrong pixels.
    if (0 == header.image.size[0] || 0 == header.image.size[1] || header.image.size[0] > imageSizeMax ||
        header.image.size[1] > imageSizeMax)
    {
        throwError(fileName, "error_unsupported_file", textSystem);
    }
    imageInfo.size.w = static_cast<uint16_t>(header.image.size[0]);
    imageInfo.size.h = static_cast<uint16_t>(header.image.size[1]);
    // 1 mirrors horizontally, 2 vertically and 3 both ways. The value 0 and the undefined 0xFFFF
    // leave the layout as it is.
    switch (header.image.orient)
    {
    case 1:
        imageInfo.layout.mirror.x = true;
        break;
    case 2:
        imageInfo.layout.mirror.y = true;
        break;
    case 3:
        imageInfo.layout.mirror.x = true;
        imageInfo.layout.mirror.y = true;
        break;
    default:
        break;
    }

    const Header::Element& elem = header.image.elem[0];
    int alignment = 1;
    imageInfo.type = getType(elem, alignment);
    if (Image::Type::None == imageInfo.type)
    {
        throwError(fileName, "error_unsupported_file", textSystem);
    }
    // Offset 0: right after the header.
    const uint64_t pixelOffset = imageOffset ? imageOffset : headerEnd;
    const size_t pixelByteCount = Image::getByteCount(imageInfo.type);
    if (1 == alignment)
    {
        // Most other writers end every line on a 32-bit boundary, as the format
        // recommends; such a file holds the padded rows in full, where a file of
        // unpadded rows does not.
        const uint64_t size = source.getSize();
        // With 8-bit RGB, a width of 1001 gives rows of 3003 bytes, or 3004 when padded. For 100
        // rows starting at byte 2048, the padded form needs a file of at least 2048 + 300400 =
        // 302448 bytes; a shorter one is read as unpadded.
        const uint64_t rowCount = getRowByteCount(imageInfo.size.w, pixelByteCount, 1);
        const uint64_t paddedCount = imageInfo.size.h * getRowByteCount(imageInfo.size.w, pixelByteCount, 4);
        // Rows that already end on a word boundary look the same either way and need no decision.
        // The offset is compared with the size first, since the unsigned subtraction would
        // otherwise wrap to a huge number.
        if (rowCount % 4 != 0 && pixelOffset <= size && paddedCount <= size - pixelOffset)
        {
            alignment = 4;
        }
    }
    imageInfo.layout.alignment = alignment;

    // Computed only after the alignment is settled, because padding changes the number of bytes
    // that the file must hold.
    const uint64_t byteCount =
        imageInfo.size.h * getRowByteCount(imageInfo.size.w, pixelByteCount, alignment);
    Cineon::checkImage(source, pixelOffset, byteCount, textSystem);

    // Encoded pixel data cannot be read as raw rows, and explicit line padding is not part of the
    // row size computed above. A padding of 0 or the undefined all-ones value passes.
    if (elem.encoding != 0 || (elem.linePadding >= 1 && elem.linePadding <= 999999))
    {
        throwError(fileName, "error_unsupported_file", textSystem);
    }

    // Any other transfer value leaves the profile as the caller set it.
    if (1 == elem.transfer)
    {
        colorProfile = Cineon::ColorProfile::FilmPrint;
    }

    // Tags.
    Tags& tags = info.tags;
    const Header::File& file = header.file;
    Cineon::textToTag(tags, "Time", file.time, sizeof(file.time));
    Cineon::textToTag(tags, "Creator", file.creator, sizeof(file.creator));
    Cineon::textToTag(tags, "Project", file.project, sizeof(file.project));
    Cineon::textToTag(tags, "Copyright", file.copyright, sizeof(file.copyright));

    const Header::Source& src = header.source;
    // A tag with several numbers is set only when all of them are defined, so its text has a fixed
    // count of parts.
    if (Cineon::isValidCount(src.offset[0]) && Cineon::isValidCount(src.offset[1]))
    {
        tags.setTag("Source Offset", pair(std::to_string(src.offset[0]), std::to_string(src.offset[1])));
    }
    if (Cineon::isValidDPXFloat(src.center[0]) && Cineon::isValidDPXFloat(src.center[1]))
    {
        tags.setTag("Source Center", pair(floatToString(src.center[0]), floatToString(src.center[1])));
    }
    if (Cineon::isValidCount(src.size[0]) && Cineon::isValidCount(src.size[1]))
    {
        tags.setTag("Source Size", pair(std::to_string(src.size[0]), std::to_string(src.size[1])));
    }
    Cineon::textToTag(tags, "Source File", src.file, sizeof(src.file));
    Cineon::textToTag(tags, "Source Time", src.time, sizeof(src.time));
    Cineon::textToTag(tags, "Source Input Device", src.inputDevice, sizeof(src.inputDevice));
    Cineon::textToTag(tags, "Source Input Serial", src.inputSerial, sizeof(src.inputSerial));
    if (Cineon::isValid(src.border[0]) && Cineon::isValid(src.border[1]) && Cineon::isValid(src.border[2]) &&
        Cineon::isValid(src.border[3]))
    {
        // The nested calls join four numbers with single blanks, for example "1 2 3 4", the form
        // that write() takes apart again.
        tags.setTag("Source Border",
                    pair(pair(std::to_string(src.border[0]), std::to_string(src.border[1])),
                         pair(std::to_string(src.border[2]), std::to_string(src.border[3]))));
    }
    if (Cineon::isValidCount(src.pixelAspect[0]) && Cineon::isValidCount(src.pixelAspect[1]))
    {
        tags.setTag("Source Pixel Aspect",
                    pair(std::to_string(src.pixelAspect[0]), std::to_string(src.pixelAspect[1])));
    }
    if (Cineon::isValidDPXFloat(src.scanSize[0]) && Cineon::isValidDPXFloat(src.scanSize[1]))
    {
        tags.setTag("Source Scan Size", pair(floatToString(src.scanSize[0]), floatToString(src.scanSize[1])));
    }

    const Header::Film& film = header.film;
    keycodeToTag(tags, film);
    Cineon::textToTag(tags, "Film Format", film.format, sizeof(film.format));
    countToTag(tags, "Film Frame", film.frame);
    countToTag(tags, "Film Sequence", film.sequence);
    countToTag(tags, "Film Hold", film.hold);
    if (isRate(film.frameRate))
    {
        tags.setTag("Film Frame Rate", floatToString(film.frameRate));
        // The film rate replaces the reader's speed, and a television rate further down replaces
        // this one: with 24 here and 25 there, the video runs at 25.
        video.speed = getSpeed(film.frameRate);
    }
    floatToTag(tags, "Film Shutter", film.shutter);
    Cineon::textToTag(tags, "Film Frame ID", film.frameID, sizeof(film.frameID));
    Cineon::textToTag(tags, "Film Slate", film.slate, sizeof(film.slate));

    const Header::TV& tv = header.tv;
    // All ones is the undefined value, so it is not turned into a timecode.
    if (tv.timecode != 0xFFFFFFFF)
    {
        tags.setTag("Timecode", Core::Time::timecodeToString(tv.timecode));
    }
    byteToTag(tags, "TV Interlace", tv.interlace);
    byteToTag(tags, "TV Field", tv.field);
    byteToTag(tags, "TV Video Signal", tv.videoSignal);
    if (Cineon::isValidDPXFloat(tv.sampleRate[0]) && Cineon::isValidDPXFloat(tv.sampleRate[1]))
    {
        tags.setTag("TV Sample Rate", pair(floatToString(tv.sampleRate[0]), floatToString(tv.sampleRate[1])));
    }
    if (isRate(tv.frameRate))
    {
        tags.setTag("TV Frame Rate", floatToString(tv.frameRate));
        video.speed = getSpeed(tv.frameRate);
    }
    floatToTag(tags, "TV Time Offset", tv.timeOffset);
    floatToTag(tags, "TV Gamma", tv.gamma);
    floatToTag(tags, "TV Black Level", tv.blackLevel);
    floatToTag(tags, "TV Black Gain", tv.blackGain);
    floatToTag(tags, breakPointTag, tv.breakPoint);
    floatToTag(tags, "TV White Level", tv.whiteLevel);
    floatToTag(tags, "TV Integration Times", tv.integrationTimes);

    // Comes last, since the pixel reader starts at the position left here. The cast loses nothing:
    // the offset is either a 32-bit header field or a header end of at most 2048.
    Cineon::moveToImage(source, static_cast<uint32_t>(pixelOffset), byteCount, textSystem);
    return header;
}

// Runs the reader above on a file handle. Its signature is the one that the shared Cineon file
// reader expects of a header function, so the two overloads must keep matching parameters.
Header read(const std::shared_ptr<Core::FileSystem::FileIO>& io, Info& info,
            Cineon::ColorProfile& colorProfile, const std::shared_ptr<Core::TextSystem>& textSystem)
{
    return Cineon::readFile<Header, read>(io, info, colorProfile, textSystem);
}

// Builds the header in the machine's byte order, converts it if the file's order differs and
// writes it. The pixels follow directly, and writeFinish must be called after them.
void write(const std::shared_ptr<Core::FileSystem::FileIO>& io, const Info& info, Version version,
           Endian endian, Cineon::ColorProfile colorProfile)
{
    Header header;
    zero(header);

    Header::File& file = header.file;
    Cineon::fromString(Version::_1_0 == version ? "V1.0" : "V2.0", file.version, sizeof(file.version), false);
    Cineon::fromString(info.fileName, file.name, sizeof(file.name), false);
    // The whole header is always stored, so the pixels start at byte 2048, and the two header
    // sizes below, 1664 and 384, must add up to this.
    file.imageOffset = sizeof(Header);
    // The final size is not known yet; writeFinish stores it.
    file.size = 0;
    file.dittoKey = 0;
    file.headerSize = 1664;
    file.industryHeaderSize = 384;
    file.userHeaderSize = 0;
    file.encryptionKey = 0;

    // Information without a video entry falls back to a default image description rather than
    // reading past an empty list.
    const Image::Info imageInfo = info.video.empty() ? Image::Info() : info.video[0].info;
    header.image.orient = 0;
    header.image.elemSize = 1;
    header.image.size[0] = imageInfo.size.w;
    header.image.size[1] = imageInfo.size.h;

    Header::Element& elem = header.image.elem[0];
    elem.dataSign = 0;
    elem.lowData = 0;
    elem.descriptor = getDescriptor(imageInfo.type);
    elem.bitDepth = Image::getBitDepth(imageInfo.type);
    // The largest code value of the depth, 2^bits - 1, so 10 bits give 1023. Other depths keep the
    // undefined value from zero().
    switch (elem.bitDepth)
    {
    case 8:
        elem.highData = 255;
        break;
    case 10:
        elem.highData = 1023;
        break;
    case 12:
        elem.highData = 4095;
        break;
    case 16:
        elem.highData = 65535;
        break;
    default:
        break;
    }
    if (Image::Type::RGB_U10 == imageInfo.type)
    {
        elem.packing = 1;
    }
    elem.encoding = 0;
    elem.dataOffset = sizeof(Header);
    elem.linePadding = 0;
    elem.elemPadding = 0;
    const bool filmPrint = Cineon::ColorProfile::FilmPrint == colorProfile;
    // 1 is the value that read() takes for FilmPrint, so this profile survives a round trip.
    elem.transfer = filmPrint ? 1 : 2;
    if (Version::_1_0 == version)
    {
        elem.colorimetric = filmPrint ? 1 : 0;
    }
    else
    {
        elem.colorimetric = filmPrint ? 0 : 1;
    }

    // The tag names are the ones that read() sets; a name changed on one side only would lose its
    // value when a file is read and written again.
    const Tags& tags = info.tags;
    Cineon::tagToText(tags, "Time", file.time, sizeof(file.time));
    Cineon::tagToText(tags, "Creator", file.creator, sizeof(file.creator));
    Cineon::tagToText(tags, "Project", file.project, sizeof(file.project));
    Cineon::tagToText(tags, "Copyright", file.copyright, sizeof(file.copyright));

    Header::Source& src = header.source;
    tagToNumbers(tags, "Source Offset", src.offset, 2);
    tagToNumbers(tags, "Source Center", src.center, 2);
    tagToNumbers(tags, "Source Size", src.size, 2);
    Cineon::tagToText(tags, "Source File", src.file, sizeof(src.file));
    Cineon::tagToText(tags, "Source Time", src.time, sizeof(src.time));
    Cineon::tagToText(tags, "Source Input Device", src.inputDevice, sizeof(src.inputDevice));
    Cineon::tagToText(tags, "Source Input Serial", src.inputSerial, sizeof(src.inputSerial));
    tagToNumbers(tags, "Source Border", src.border, 4);
    tagToNumbers(tags, "Source Pixel Aspect", src.pixelAspect, 2);
    tagToNumbers(tags, "Source Scan Size", src.scanSize, 2);

    Header::Film& film = header.film;
    Keycode keycode;
    // The parts are stored as decimal text, two digits each but the prefix (six) and the count (four).
    Keycode keycodeMax;
    keycodeMax.id = keycodeMax.type = keycodeMax.offset = 99;
    keycodeMax.prefix = 999999;
    keycodeMax.count = 9999;
    if (tagToKeycode(tags, keycode, keycodeMax))
    {
        // Stored as plain decimal text without leading zeros, so 7 becomes "7", which read()
        // parses to the same number.
        Cineon::fromString(std::to_string(keycode.id), film.id, sizeof(film.id), false);
        Cineon::fromString(std::to_string(keycode.type), film.type, sizeof(film.type), false);
        Cineon::fromString(std::to_string(keycode.offset), film.offset, sizeof(film.offset), false);
        Cineon::fromString(std::to_string(keycode.prefix), film.prefix, sizeof(film.prefix), false);
        Cineon::fromString(std::to_string(keycode.count), film.count, sizeof(film.count), false);
    }
    Cineon::tagToText(tags, "Film Format", film.format, sizeof(film.format));
    tagToNumbers(tags, "Film Frame", &film.frame);
    tagToNumbers(tags, "Film Sequence", &film.sequence);
    tagToNumbers(tags, "Film Hold", &film.hold);
    tagToNumbers(tags, "Film Frame Rate", &film.frameRate);
    tagToNumbers(tags, "Film Shutter", &film.shutter);
    Cineon::tagToText(tags, "Film Frame ID", film.frameID, sizeof(film.frameID));
    Cineon::tagToText(tags, "Film Slate", film.slate, sizeof(film.slate));

    Header::TV& tv = header.tv;
    tagToTimecode(tags, tv.timecode);
    tagToNumbers(tags, "TV Interlace", &tv.interlace);
    tagToNumbers(tags, "TV Field", &tv.field);
    tagToNumbers(tags, "TV Video Signal", &tv.videoSignal);
    tagToNumbers(tags, "TV Sample Rate", tv.sampleRate, 2);
    tagToNumbers(tags, "TV Frame Rate", &tv.frameRate);
    tagToNumbers(tags, "TV Time Offset", &tv.timeOffset);
    tagToNumbers(tags, "TV Gamma", &tv.gamma);
    tagToNumbers(tags, "TV Black Level", &tv.blackLevel);
    tagToNumbers(tags, "TV Black Gain", &tv.blackGain);
    // The documented name wins when both are present; otherwise the name that read() sets is used.
    tagToNumbers(tags, tags.hasTag(breakPointWriteTag) ? breakPointWriteTag : breakPointTag, &tv.breakPoint);
    tagToNumbers(tags, "TV White Level", &tv.whiteLevel);
    tagToNumbers(tags, "TV Integration Times", &tv.integrationTimes);

    // Auto stands for the machine's own order.
    Core::Memory::Endian fileEndian = Core::Memory::getEndian();
    if (Endian::MSB == endian)
    {
        fileEndian = Core::Memory::Endian::MSB;
    }
    else if (Endian::LSB == endian)
    {
        fileEndian = Core::Memory::Endian::LSB;
    }
    // Conversion is the last change to the header: a field set after it would be stored in the
    // wrong byte order.
    if (Cineon::setWriteEndian(*io, fileEndian))
    {
        convertEndian(header);
    }
    // The magic number is chosen to suit the file's byte order, as convertEndian does not touch
    // it. It is how a reader recognises that order.
    Cineon::writeSections(*io, reinterpret_cast<uint8_t*>(&header),
                          magic[Core::Memory::Endian::MSB == fileEndian ? 0 : 1], sections);
}

// Must run once the pixels are written, because the size covers them. The 16 is the position of
// the file size in the header, which write() left at 0.
void writeFinish(const std::shared_ptr<Core::FileSystem::FileIO>& io)
{
    writeFileSize(io, 16);
}
} // namespace zyl::AV::IO::DPX
