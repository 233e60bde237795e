// The Cineon file header, and the header conventions that Cineon and DPX share:
// undefined field values, when a field becomes a tag, fixed-width text fields.
#pragma once

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/FormatUtil.h>

#include <zylCore/FileIO.h>
#include <zylCore/Memory.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zyl::AV::IO::Cineon
{
//! How the pixel values of a file are to be understood.
enum class ColorProfile
{
    Raw,       //!< No colour marking (linear).
    FilmPrint, //!< Printing density.
};

//! The 2048-byte header, laid out as the file stores it.
struct Header
{
    struct File
    {
        uint32_t magic;
        uint32_t imageOffset;
        uint32_t headerSize;
        uint32_t industryHeaderSize;
        uint32_t userHeaderSize;
        uint32_t size;
        char version[8];
        char name[100];
        char time[24]; //!< Date (12 bytes) and time (12 bytes).
        uint8_t pad[36];
    };

    struct Channel
    {
        uint8_t descriptor[2];
        uint8_t bitDepth;
        uint8_t pad;
        uint32_t size[2]; //!< Pixels per line, lines per image.
        float lowData;
        float lowQuantity;
        float highData;
        float highQuantity;
    };

    struct Image
    {
        uint8_t orient;
        uint8_t channels;
        uint8_t pad[2];
        Channel channel[8];
        float white[2];
        float red[2];
        float green[2];
        float blue[2];
        char label[200];
        uint8_t pad2[28];
    };

    struct DataFormat
    {
        uint8_t interleave;
        uint8_t packing;
        uint8_t dataSign;
        uint8_t imageSense;
        uint32_t linePadding;
        uint32_t channelPadding;
        uint8_t pad[20];
    };

    struct Source
    {
        int32_t offset[2];
        char file[100];
        char time[24]; //!< Date (12 bytes) and time (12 bytes).
        char inputDevice[64];
        char inputModel[32];
        char inputSerial[32];
        float inputPitch[2];
        float gamma;
        uint8_t pad[40];
    };

    struct Film
    {
        uint8_t id;
        uint8_t type;
        uint8_t offset;
        uint8_t pad;
        uint32_t prefix;
        uint32_t count;
        char format[32];
        uint32_t frame;
        float frameRate;
        char frameID[32];
        char slate[200];
        uint8_t pad2[740];
    };

    File file;
    Image image;
    DataFormat dataFormat;
    Source source;
    Film film;
};

//! The magic number, as a number.
constexpr uint32_t magic = 0x802A5FD7;

//! Sets every field to its undefined value.
void zero(Header&);

//! Reverses the bytes of every multi-byte number field.
void convertEndian(Header&);

//! Whether a fixed-width text field holds printable text: not empty,
//! and no byte up to the first NUL (or the width) below 32 or 127; bytes
//! from 128 up are parts of UTF-8 characters.
bool isValid(const char* text, size_t size);

//! The text of a fixed-width field, up to its first NUL byte.
std::string toString(const char* text, size_t size);

//! Copies text into a fixed-width field, cut to the width (less one
//! for the NUL when terminating). Returns the bytes stored.
size_t fromString(const std::string& value, char* field, size_t size, bool terminate);

//! The validity rules that decide whether a number field becomes a tag.
bool isValid(uint8_t);
bool isValid(uint16_t);
bool isValidCount(uint32_t);
bool isValidOffset(int32_t);
bool isValidCineonFloat(float);
bool isValidDPXFloat(float);

//! A run of header bytes that is read and written in one piece.
struct Section
{
    size_t offset;
    size_t size;
};

//! Starts the read of a header: names the file in the information, gives
//! the information a first video entry, which the header describes, when
//! it has none, and reads the first section of the header, which starts
//! with the magic of a big-endian or of a little-endian file; any other
//! magic throws "error_bad_magic_number". Returns the file's byte order.
Core::Memory::Endian readStart(ByteSource&, Info&, uint8_t* header, const Section&, const void* magicMSB,
                               const void* magicLSB, const std::shared_ptr<Core::TextSystem>&);

//! Reads the sections of a header after the first, in order, as far as
//! they lie within its first end bytes.
void readSections(ByteSource&, uint8_t* header, const std::vector<Section>&, uint64_t end = UINT64_MAX);

//! Marks the image of the first video entry with the file's byte order and
//! tells, also in swap when given, whether the order differs from the
//! machine's: then the numbers of the header read need their bytes reversed.
bool setReadEndian(Info&, Core::Memory::Endian fileEndian, bool* swap);

//! Turns the handle's byte swapping on when the file's byte order differs
//! from the machine's and tells whether it does: then the numbers of the
//! header need their bytes reversed before they are written.
bool setWriteEndian(Core::FileSystem::FileIO&, Core::Memory::Endian fileEndian);

//! Writes the sections of a header, with the magic in its first four bytes.
void writeSections(Core::FileSystem::FileIO&, uint8_t* header, const void* magic,
                   const std::vector<Section>&);

//! Sets the tag to the text of the field when the field is valid.
void textToTag(Tags&, const std::string& name, const char* field, size_t size);

//! Stores the tag's text, when there is the tag, in the field, cut to the
//! width before a UTF-8 character that would not fit whole.
void tagToText(const Tags&, const std::string& name, char* field, size_t size);

//! Throws "error_incomplete_file" unless the file holds byteCount
//! bytes from the offset on.
void checkImage(ByteSource&, uint64_t offset, uint64_t byteCount, const std::shared_ptr<Core::TextSystem>&);

//! Moves to the image offset (0: stays right after the header) and
//! throws "error_incomplete_file" unless byteCount bytes follow.
void moveToImage(ByteSource&, uint32_t imageOffset, uint64_t byteCount,
                 const std::shared_ptr<Core::TextSystem>&);

//! Reads and checks the header and describes the image in the first
//! video entry of the information, which must exist. The source
//! stands at the first pixel afterwards; swap tells whether the
//! file's byte order differs from the machine's.
Header read(ByteSource&, Info&, ColorProfile&, const std::shared_ptr<Core::TextSystem>&,
            bool* swap = nullptr);

//! The same on an open file handle, whose byte swapping is turned on
//! when the file's byte order differs from the machine's.
Header read(const std::shared_ptr<Core::FileSystem::FileIO>&, Info&, ColorProfile&,
            const std::shared_ptr<Core::TextSystem>&);

//! A header read on a byte source, Cineon's or DPX's, as read above.
template <typename Header>
using SourceHeaderFunction = Header (*)(ByteSource&, Info&, ColorProfile&,
                                        const std::shared_ptr<Core::TextSystem>&, bool* swap);

//! The read on an open file handle that a read on a byte source gives.
template <typename Header, SourceHeaderFunction<Header> readSource>
Header readFile(const std::shared_ptr<Core::FileSystem::FileIO>& io, Info& info, ColorProfile& colorProfile,
                const std::shared_ptr<Core::TextSystem>& textSystem)
{
    FileSource source(io);
    bool swapped = false;
    const Header out = readSource(source, info, colorProfile, textSystem, &swapped);
    io->setEndianConversion(swapped);
    return out;
}

//! Composes the header from the first video entry and the tags and
//! writes it, big-endian; the handle's byte swapping is on afterwards.
void write(const std::shared_ptr<Core::FileSystem::FileIO>&, const Info&, ColorProfile);

//! Stores the file size, the current position, in the header.
void writeFinish(const std::shared_ptr<Core::FileSystem::FileIO>&);
} // namespace zyl::AV::IO::Cineon
