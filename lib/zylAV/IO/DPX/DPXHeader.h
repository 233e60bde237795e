// The DPX file header.
#pragma once

#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/DPX/DPX.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zyl::AV::IO::DPX
{
//! The magic of a big-endian and of a little-endian file.
inline const char magic[][5] = {"SDPX", "XPDS"};

//! The 2048-byte header, laid out as the file stores it.
struct Header
{
    struct File
    {
        char magic[4];
        uint32_t imageOffset;
        char version[8];
        uint32_t size;
        uint32_t dittoKey;
        uint32_t headerSize;
        uint32_t industryHeaderSize;
        uint32_t userHeaderSize;
        char name[100];
        char time[24];
        char creator[100];
        char project[200];
        char copyright[200];
        uint32_t encryptionKey;
        uint8_t pad[104];
    };

    struct Element
    {
        uint32_t dataSign;
        uint32_t lowData;
        float lowQuantity;
        uint32_t highData;
        float highQuantity;
        uint8_t descriptor;
        uint8_t transfer;
        uint8_t colorimetric;
        uint8_t bitDepth;
        uint16_t packing;
        uint16_t encoding;
        uint32_t dataOffset;
        uint32_t linePadding;
        uint32_t elemPadding;
        char description[32];
    };

    struct Image
    {
        uint16_t orient;
        uint16_t elemSize;
        uint32_t size[2]; //!< Pixels per line, lines per element.
        Element elem[8];
        uint8_t pad[52];
    };

    struct Source
    {
        uint32_t offset[2];
        float center[2];
        uint32_t size[2];
        char file[100];
        char time[24];
        char inputDevice[32];
        char inputSerial[32];
        uint16_t border[4];
        uint32_t pixelAspect[2];
        float scanSize[2];
        uint8_t pad[20];
    };

    struct Film
    {
        char id[2];
        char type[2];
        char offset[2];
        char prefix[6];
        char count[4];
        char format[32];
        uint32_t frame;
        uint32_t sequence;
        uint32_t hold;
        float frameRate;
        float shutter;
        char frameID[32];
        char slate[100];
        uint8_t pad[56];
    };

    struct TV
    {
        uint32_t timecode;
        uint32_t userBits;
        uint8_t interlace;
        uint8_t field;
        uint8_t videoSignal;
        uint8_t pad;
        float sampleRate[2];
        float frameRate;
        float timeOffset;
        float gamma;
        float blackLevel;
        float blackGain;
        float breakPoint;
        float whiteLevel;
        float integrationTimes;
        uint8_t pad2[76];
    };

    File file;
    Image image;
    Source source;
    Film film;
    TV tv;
};

//! Sets every field to its undefined value.
void zero(Header&);

//! Reverses the bytes of every multi-byte number field.
void convertEndian(Header&);

//! Reads and checks the header and describes the image in the first
//! video entry of the information. The source stands at the first
//! pixel afterwards; swap tells whether the file's byte order differs
//! from the machine's.
Header read(ByteSource&, Info&, Cineon::ColorProfile&, const std::shared_ptr<Core::TextSystem>&,
            bool* swap = nullptr);

//! The same on an open file handle, whose byte swapping is turned on
//! when the file's byte order differs from the machine's.
Header read(const std::shared_ptr<Core::FileSystem::FileIO>&, Info&, Cineon::ColorProfile&,
            const std::shared_ptr<Core::TextSystem>&);

//! Composes the header from the information and writes it in the
//! chosen byte order; the handle swaps its words afterwards when,
//! and only when, the order is MSB.
void write(const std::shared_ptr<Core::FileSystem::FileIO>&, const Info&, Version, Endian,
           Cineon::ColorProfile);

//! Stores the file size, the current position, in the header.
void writeFinish(const std::shared_ptr<Core::FileSystem::FileIO>&);
} // namespace zyl::AV::IO::DPX
