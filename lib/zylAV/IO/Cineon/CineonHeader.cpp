/*
 * Translates between the 2048-byte Cineon header and the image information, tags and colour
 * profile. Both directions start from zero(), so a field that nothing fills stays undefined and
 * yields no tag. Reading takes the first section for the magic, then the rest, reverses the
 * numbers if needed, checks the image and leaves the source at the first pixel. Writing fills the
 * fields in machine order, reverses them last and puts the magic in as raw bytes; writeFinish()
 * must follow once the pixels are written. The text, validity, section and position helpers work
 * on plain fields and byte runs, without depending on the Cineon layout.
 */
#include <zylAV/IO/Cineon/CineonHeader.h>

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>
#include <zylAV/IO/IO.h>

#include <zylCore/FileIO.h>
#include <zylCore/Memory.h>
#include <zylCore/Speed.h>
#include <zylCore/Time.h>

#include <cstddef>
#include <cstring>
#include <limits>

namespace zyl::AV::IO::Cineon
{
// Padding inserted by the compiler, or a field changed in size, would shift what follows and
// misread files without any error, so the size and the main offsets are pinned at compile time.
static_assert(sizeof(Header) == 2048, "the header is read and written as raw bytes");
static_assert(offsetof(Header, image) == 192);
static_assert(offsetof(Header, image.channel) == 196);
static_assert(offsetof(Header, image.white) == 420);
static_assert(offsetof(Header, image.label) == 452);
static_assert(offsetof(Header, dataFormat) == 680);
static_assert(offsetof(Header, source) == 712);
static_assert(offsetof(Header, source.time) == 820);
static_assert(offsetof(Header, source.inputPitch) == 972);
static_assert(offsetof(Header, film) == 1024);
static_assert(offsetof(Header, film.frameRate) == 1072);
static_assert(offsetof(Header, film.slate) == 1108);

namespace
{
// Kept as bytes in file order and compared as bytes, so the test gives the same result on any
// machine.
const uint8_t magicMSB[] = {0x80, 0x2A, 0x5F, 0xD7};
const uint8_t magicLSB[] = {0xD7, 0x5F, 0x2A, 0x80};
const uint32_t floatUndefined = 0x7F800000;

// Copies the bit pattern itself, so that the bit comparison in isValidCineonFloat() recognises it.
void setFloatUndefined(float& value)
{
    std::memcpy(&value, &floatUndefined, 4);
}

void swap(void* data, size_t count, size_t wordSize)
{
    Core::Memory::endian(data, count, wordSize);
}

// The sections as the file lays them out: read one by one, so
// that a file too short for the magic says so.
const std::vector<Section> sections = {{0, 192}, {192, 520}, {712, 312}, {1024, 1024}};
} // namespace

// Gives the fields values that the isValid functions reject or that read as empty text. The order
// matters: the fill with 0xFF covers the integers, and the text, float and offset fields that need
// something else are overwritten after it.
void zero(Header& header)
{
    std::memset(&header, 0xFF, sizeof(Header));

    std::memset(header.file.version, 0, sizeof(header.file.version));
    std::memset(header.file.name, 0, sizeof(header.file.name));
    std::memset(header.file.time, 0, sizeof(header.file.time));

    for (auto& channel : header.image.channel)
    {
        setFloatUndefined(channel.lowData);
        setFloatUndefined(channel.lowQuantity);
        setFloatUndefined(channel.highData);
        setFloatUndefined(channel.highQuantity);
    }

    // The 0xFF fill would read as -1 here, which isValidOffset() accepts as a real offset, so the
    // lowest int32_t stands for undefined instead.
    header.source.offset[0] = std::numeric_limits<int32_t>::min();
    header.source.offset[1] = std::numeric_limits<int32_t>::min();
    std::memset(header.source.file, 0, sizeof(header.source.file));
    std::memset(header.source.time, 0, sizeof(header.source.time));
    std::memset(header.source.inputDevice, 0, sizeof(header.source.inputDevice));
    std::memset(header.source.inputModel, 0, sizeof(header.source.inputModel));
    std::memset(header.source.inputSerial, 0, sizeof(header.source.inputSerial));
    setFloatUndefined(header.source.inputPitch[0]);
    setFloatUndefined(header.source.inputPitch[1]);
    setFloatUndefined(header.source.gamma);

    std::memset(header.film.format, 0, sizeof(header.film.format));
    setFloatUndefined(header.film.frameRate);
    std::memset(header.film.frameID, 0, sizeof(header.film.frameID));
    std::memset(header.film.slate, 0, sizeof(header.film.slate));
}

// Works in both directions, since reversing twice restores the original. On reading it must run
// before any number is used, and on writing after the last one is set. Text and single-byte fields
// are left alone, and so is the magic, which is handled as raw bytes.
void convertEndian(Header& header)
{
    // By offset into the whole record: runs of neighbouring fields
    // are swapped in one go.
    uint8_t* p = reinterpret_cast<uint8_t*>(&header);
    // Five numbers in a row, from imageOffset to size.
    swap(p + offsetof(Header, file.imageOffset), 5, 4);
    for (size_t i = 0; i < 8; ++i)
    {
        const size_t channel = offsetof(Header, image.channel) + i * sizeof(Header::Channel);
        // The two sizes and the four floats of a channel; the four bytes before them have no byte
        // order.
        swap(p + channel + offsetof(Header::Channel, size), 6, 4);
    }
    // Eight floats: the white, red, green and blue pairs.
    swap(p + offsetof(Header, image.white), 8, 4);
    swap(p + offsetof(Header, dataFormat.linePadding), 2, 4);
    swap(p + offsetof(Header, source.offset), 2, 4);
    // The two pitch values and gamma, which lies directly behind them.
    swap(p + offsetof(Header, source.inputPitch), 3, 4);
    swap(p + offsetof(Header, film.prefix), 2, 4);
    swap(p + offsetof(Header, film.frame), 2, 4);
}

bool isValid(const char* text, size_t size)
{
    if (0 == size || 0 == text[0])
    {
        return false;
    }
    for (size_t i = 0; i < size && text[i] != 0; ++i)
    {
        // Bytes from 128 up belong to UTF-8 characters, as the writer stores them.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Without the unsigned conversion, bytes from 128 up would be negative where char is
        // signed and would fail the test against 32.
        if (c < 32 || 127 == c)
        {
            return false;
        }
    }
    return true;
}

std::string toString(const char* text, size_t size)
{
    size_t length = 0;
    // A field filled to its full width has no NUL, so the width must end the scan too.
    while (length < size && text[length] != 0)
    {
        ++length;
    }
    return std::string(text, length);
}

// With a width of 8 and a text of 10 bytes, terminating stores 7 bytes and a NUL, while not
// terminating stores 8 bytes and no NUL; both return 8. Bytes behind a shorter text are not
// touched, so the caller must have cleared the field, as zero() does for the text fields written
// here.
size_t fromString(const std::string& value, char* field, size_t size, bool terminate)
{
    const size_t room = terminate ? (size > 0 ? size - 1 : 0) : size;
    const size_t length = std::min(value.size(), room);
    std::memcpy(field, value.data(), length);
    if (terminate && size > 0)
    {
        field[length] = 0;
        return length + 1;
    }
    return length;
}

bool isValid(uint8_t value)
{
    return value != 0xFF;
}

bool isValid(uint16_t value)
{
    return value != 0xFFFF;
}

bool isValidCount(uint32_t value)
{
    // The undefined value 0xFFFFFFFF lies above the limit, so it needs no test of its own.
    return value <= 999999;
}

bool isValidOffset(int32_t value)
{
    return value >= -999999 && value <= 999999;
}

bool isValidCineonFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    // NaN fails both comparisons and infinity fails one, so neither becomes a tag, whatever its
    // bits.
    return bits != floatUndefined && value > -1000000.F && value < 1000000.F;
}

bool isValidDPXFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    // DPX marks an undefined float with all bits set, where Cineon uses floatUndefined; the
    // accepted range is the same.
    return bits != 0xFFFFFFFF && value > -1000000.F && value < 1000000.F;
}

Core::Memory::Endian readStart(ByteSource& source, Info& info, uint8_t* header, const Section& section,
                               const void* magicMSB, const void* magicLSB,
                               const std::shared_ptr<Core::TextSystem>& textSystem)
{
    info.fileName = source.getFileName();
    // setReadEndian() and the header reads index the first video entry without checking, so it has
    // to exist from here on.
    if (info.video.empty())
    {
        info.video.emplace_back();
    }
    // The magic is compared at the start of the header, so this section must have offset 0.
    source.read(header + section.offset, section.size);
    Core::Memory::Endian out = Core::Memory::Endian::MSB;
    if (0 == std::memcmp(header, magicMSB, 4))
    {
        out = Core::Memory::Endian::MSB;
    }
    else if (0 == std::memcmp(header, magicLSB, 4))
    {
        out = Core::Memory::Endian::LSB;
    }
    else
    {
        throwError(source.getFileName(), "error_bad_magic_number", textSystem);
    }
    return out;
}

void readSections(ByteSource& source, uint8_t* header, const std::vector<Section>& sections, uint64_t end)
{
    // Begins at 1 because readStart() has read the first section. There is no seek, so the
    // sections must follow each other without gaps, and the loop stops at the first that does not
    // fit. Testing the size first keeps the subtraction from wrapping: with an end of 1024, the
    // Cineon section at 712 still fits (712 <= 1024 - 312), while the one at 1024 does not (1024 >
    // 0).
    for (size_t i = 1;
         i < sections.size() && sections[i].size <= end && sections[i].offset <= end - sections[i].size; ++i)
    {
        source.read(header + sections[i].offset, sections[i].size);
    }
}

bool setReadEndian(Info& info, Core::Memory::Endian fileEndian, bool* swap)
{
    const bool out = fileEndian != Core::Memory::getEndian();
    if (swap)
    {
        *swap = out;
    }
    // The pixels are not reversed here; the image is only marked with the order they are stored
    // in.
    info.video[0].info.layout.endian = fileEndian;
    return out;
}

bool setWriteEndian(Core::FileSystem::FileIO& io, Core::Memory::Endian fileEndian)
{
    const bool out = fileEndian != Core::Memory::getEndian();
    io.setEndianConversion(out);
    return out;
}

void writeSections(Core::FileSystem::FileIO& io, uint8_t* header, const void* magic,
                   const std::vector<Section>& sections)
{
    // Set after any conversion by the caller, so the magic keeps its byte order.
    std::memcpy(header, magic, 4);
    for (const auto& section : sections)
    {
        // Goes out as single bytes: the numbers are already in file order, and the handle's byte
        // swapping, which may be on by now, must not reverse them again.
        io.write(header + section.offset, section.size, 1);
    }
}

void textToTag(Tags& tags, const std::string& name, const char* field, size_t size)
{
    if (isValid(field, size))
    {
        tags.setTag(name, toString(field, size));
    }
}

void tagToText(const Tags& tags, const std::string& name, char* field, size_t size)
{
    if (tags.hasTag(name))
    {
        const std::string& text = tags.getTag(name);
        // The fit size cuts before a character that would be split, and the text may fill the
        // whole width because no NUL is added.
        fromString(text.substr(0, getUTF8FitSize(text, size)), field, size, false);
    }
}

// Leaves the position alone, so the header read can refuse a short file before it builds the tags.
void checkImage(ByteSource& source, uint64_t offset, uint64_t byteCount,
                const std::shared_ptr<Core::TextSystem>& textSystem)
{
    const uint64_t size = source.getSize();
    // The offset is tested first, since size - offset would wrap for an offset past the end. A
    // file of 2048 bytes with its image at 2048 has 0 bytes left, so any pixel data is too much.
    if (offset > size || byteCount > size - offset)
    {
        throwError(source.getFileName(), "error_incomplete_file", textSystem);
    }
}

void moveToImage(ByteSource& source, uint32_t imageOffset, uint64_t byteCount,
                 const std::shared_ptr<Core::TextSystem>& textSystem)
{
    if (imageOffset != 0)
    {
        source.setPos(imageOffset);
    }
    if (byteCount > source.getRemaining())
    {
        throwError(source.getFileName(), "error_incomplete_file", textSystem);
    }
}

Header read(ByteSource& source, Info& info, ColorProfile& colorProfile,
            const std::shared_ptr<Core::TextSystem>& textSystem, bool* swapOut)
{
    const std::string& fileName = source.getFileName();
    Header header;
    zero(header);

    // Magic number and byte order.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&header);
    const Core::Memory::Endian fileEndian =
        readStart(source, info, bytes, sections[0], magicMSB, magicLSB, textSystem);
    readSections(source, bytes, sections);
    if (setReadEndian(info, fileEndian, swapOut))
    {
        convertEndian(header);
    }
    VideoInfo& video = info.video[0];
    Image::Info& imageInfo = video.info;

    // Channels.
    const Header::Image& image = header.image;
    if (0 == image.channels)
    {
        throwError(fileName, "error_no_image_channels", textSystem);
    }
    const Header::Channel& first = image.channel[0];
    // The count comes from the file and may exceed the eight entries of the array, hence the
    // second limit. This comparison runs before the test for three channels, so unequal channels
    // get their own message.
    for (size_t i = 1; i < image.channels && i < 8; ++i)
    {
        const Header::Channel& channel = image.channel[i];
        if (channel.size[0] != first.size[0] || channel.size[1] != first.size[1] ||
            channel.bitDepth != first.bitDepth)
        {
            throwError(fileName, "error_image_channels_same_size_and_bit_depth", textSystem);
        }
    }
    // The one supported layout: three channels of 10 bits, 30 bits that fit a 4-byte pixel.
    if (image.channels != 3 || first.bitDepth != 10)
    {
        throwError(fileName, "error_unsupported_bit_depth", textSystem);
    }
    // Both 0 and the undefined 0xFFFFFFFF mean no padding and pass; only a plausible count from 1
    // to 999999 is refused.
    if (header.dataFormat.linePadding >= 1 && header.dataFormat.linePadding <= 999999)
    {
        throwError(fileName, "error_line_padding_unsupported", textSystem);
    }
    if (header.dataFormat.channelPadding >= 1 && header.dataFormat.channelPadding <= 999999)
    {
        throwError(fileName, "error_channel_padding_unsupported", textSystem);
    }

    // The image: an empty image is no picture, and a size that the image
    // model cannot hold is refused rather than cut to 16 bits, which would
    // read the wrong pixels. Pixels that start inside the header would be
    // read from the header's own bytes.
    if (0 == first.size[0] || 0 == first.size[1] || first.size[0] > imageSizeMax ||
        first.size[1] > imageSizeMax ||
        (header.file.imageOffset != 0 && header.file.imageOffset < sizeof(Header)))
    {
        throwError(fileName, "error_unsupported_file", textSystem);
    }
    imageInfo.size.w = static_cast<uint16_t>(first.size[0]);
    imageInfo.size.h = static_cast<uint16_t>(first.size[1]);
    imageInfo.type = Image::Type::RGB_U10;
    // Each pixel takes 4 bytes, so 1920 x 1080 needs 8,294,400 bytes when rows get no alignment
    // filling.
    const uint64_t byteCount =
        imageInfo.size.h * getRowByteCount(imageInfo.size.w, 4, imageInfo.layout.alignment);
    // An image offset of 0 means that the pixels follow the header directly, at 2048.
    checkImage(source, header.file.imageOffset ? header.file.imageOffset : sizeof(Header), byteCount,
               textSystem);

    // Orientation is passed on as mirroring and no pixels are moved. Other values, 0 and the
    // undefined 0xFF among them, leave the image as stored.
    switch (image.orient)
    {
    case 1:
        imageInfo.layout.mirror.y = true;
        break;
    case 2:
        imageInfo.layout.mirror.x = true;
        break;
    case 3:
        imageInfo.layout.mirror.x = true;
        imageInfo.layout.mirror.y = true;
        break;
    default:
        break;
    }

    // Tags.
    Tags& tags = info.tags;
    textToTag(tags, "Time", header.file.time, sizeof(header.file.time));
    const Header::Source& src = header.source;
    // Pairs become one tag, so a single undefined half drops the whole tag.
    if (isValidOffset(src.offset[0]) && isValidOffset(src.offset[1]))
    {
        tags.setTag("Source Offset", std::to_string(src.offset[0]) + " " + std::to_string(src.offset[1]));
    }
    textToTag(tags, "Source File", src.file, sizeof(src.file));
    textToTag(tags, "Source Time", src.time, sizeof(src.time));
    textToTag(tags, "Source Input Device", src.inputDevice, sizeof(src.inputDevice));
    textToTag(tags, "Source Input Model", src.inputModel, sizeof(src.inputModel));
    textToTag(tags, "Source Input Serial", src.inputSerial, sizeof(src.inputSerial));
    if (isValidCineonFloat(src.inputPitch[0]) && isValidCineonFloat(src.inputPitch[1]))
    {
        tags.setTag("Source Input Pitch",
                    floatToString(src.inputPitch[0]) + " " + floatToString(src.inputPitch[1]));
    }
    if (isValidCineonFloat(src.gamma))
    {
        tags.setTag("Source Gamma", floatToString(src.gamma));
    }
    const Header::Film& film = header.film;
    // A keycode needs all five parts. The offset is stored before the prefix in the header but
    // comes last in the call.
    if (isValid(film.id) && isValid(film.type) && isValid(film.offset) && isValidCount(film.prefix) &&
        isValidCount(film.count))
    {
        tags.setTag("Keycode",
                    Core::Time::keycodeToString(film.id, film.type, film.prefix, film.count, film.offset));
    }
    textToTag(tags, "Film Format", film.format, sizeof(film.format));
    if (isValidCount(film.frame))
    {
        tags.setTag("Film Frame", std::to_string(film.frame));
    }
    // The lower limit keeps zero, negative and vanishing rates away from getSpeed(); without a
    // valid rate the speed of the video entry stays as it was.
    if (isValidCineonFloat(film.frameRate) && film.frameRate >= 0.000001F)
    {
        video.speed = getSpeed(film.frameRate);
        tags.setTag("Film Frame Rate", floatToString(film.frameRate));
    }
    textToTag(tags, "Film Frame ID", film.frameID, sizeof(film.frameID));
    textToTag(tags, "Film Slate", film.slate, sizeof(film.slate));

    // The first channel decides for all. write() stores 1, 2 and 3 for film print and 0 otherwise,
    // so the profile survives a round trip.
    colorProfile = 1 == first.descriptor[1] ? ColorProfile::FilmPrint : ColorProfile::Raw;

    // Comes last, because the caller reads pixels from the position left here.
    moveToImage(source, header.file.imageOffset, byteCount, textSystem);
    return header;
}

Header read(const std::shared_ptr<Core::FileSystem::FileIO>& io, Info& info, ColorProfile& colorProfile,
            const std::shared_ptr<Core::TextSystem>& textSystem)
{
    // The type of the template parameter selects the byte source overload of read, so this
    // function does not call itself.
    return readFile<Header, read>(io, info, colorProfile, textSystem);
}

void write(const std::shared_ptr<Core::FileSystem::FileIO>& io, const Info& info, ColorProfile colorProfile)
{
    Header header;
    // Must come first: tags that are missing leave their fields untouched, and those then read
    // back as undefined.
    zero(header);

    // The offset equals the two header sizes together, 1024 + 1024 = 2048, with no user data
    // between header and pixels.
    header.file.imageOffset = sizeof(Header);
    header.file.headerSize = 1024;
    header.file.industryHeaderSize = 1024;
    header.file.userHeaderSize = 0;

    // Without a video entry a default image description is used, so the header is still complete.
    const Image::Info imageInfo = info.video.empty() ? Image::Info() : info.video[0].info;
    fromString(imageInfo.name, header.file.name, sizeof(header.file.name), false);

    header.image.orient = 0;
    header.image.channels = 3;
    for (uint8_t i = 0; i < 3; ++i)
    {
        Header::Channel& channel = header.image.channel[i];
        channel.descriptor[0] = 0;
        channel.descriptor[1] = ColorProfile::FilmPrint == colorProfile ? i + 1 : 0;
        channel.bitDepth = 10;
        channel.size[0] = imageInfo.size.w;
        channel.size[1] = imageInfo.size.h;
        channel.lowData = 0.F;
        // The highest 10-bit value, 2^10 - 1, pairs with a lowest of 0. The matching quantities
        // stay undefined.
        channel.highData = 1023.F;
    }

    header.dataFormat.interleave = 0;
    header.dataFormat.packing = 5;
    header.dataFormat.dataSign = 0;
    header.dataFormat.imageSense = 0;
    header.dataFormat.linePadding = 0;
    header.dataFormat.channelPadding = 0;

    const Tags& tags = info.tags;
    tagToText(tags, "Time", header.file.time, sizeof(header.file.time));
    Header::Source& src = header.source;
    tagToNumbers(tags, "Source Offset", src.offset, 2);
    tagToText(tags, "Source File", src.file, sizeof(src.file));
    tagToText(tags, "Source Time", src.time, sizeof(src.time));
    tagToText(tags, "Source Input Device", src.inputDevice, sizeof(src.inputDevice));
    tagToText(tags, "Source Input Model", src.inputModel, sizeof(src.inputModel));
    tagToText(tags, "Source Input Serial", src.inputSerial, sizeof(src.inputSerial));
    tagToNumbers(tags, "Source Input Pitch", src.inputPitch, 2);
    tagToNumbers(tags, "Source Gamma", &src.gamma);
    Header::Film& film = header.film;
    Keycode keycode;
    Keycode keycodeMax;
    // The limits match what the casts below can hold: 255 for the single-byte fields and the
    // largest int for the two 32-bit ones. If no keycode is accepted, the five fields keep their
    // undefined values.
    keycodeMax.id = keycodeMax.type = keycodeMax.offset = 255;
    keycodeMax.prefix = keycodeMax.count = std::numeric_limits<int>::max();
    if (tagToKeycode(tags, keycode, keycodeMax))
    {
        film.id = static_cast<uint8_t>(keycode.id);
        film.type = static_cast<uint8_t>(keycode.type);
        film.offset = static_cast<uint8_t>(keycode.offset);
        film.prefix = static_cast<uint32_t>(keycode.prefix);
        film.count = static_cast<uint32_t>(keycode.count);
    }
    tagToText(tags, "Film Format", film.format, sizeof(film.format));
    tagToNumbers(tags, "Film Frame", &film.frame);
    tagToNumbers(tags, "Film Frame Rate", &film.frameRate);
    tagToText(tags, "Film Frame ID", film.frameID, sizeof(film.frameID));
    tagToText(tags, "Film Slate", film.slate, sizeof(film.slate));

    // The file is big-endian whatever the machine.
    if (setWriteEndian(*io, Core::Memory::Endian::MSB))
    {
        convertEndian(header);
    }
    writeSections(*io, reinterpret_cast<uint8_t*>(&header), magicMSB, sections);
}

void writeFinish(const std::shared_ptr<Core::FileSystem::FileIO>& io)
{
    // 20 is the offset of the size field, behind five 4-byte numbers; write() leaves that field
    // undefined. The size is taken from the current position, so call this with the handle at the
    // end of the pixels.
    writeFileSize(io, 20);
}
} // namespace zyl::AV::IO::Cineon
