// The PPM writer.
#pragma once

#include <zylAV/IO/PPM/PPM.h>

#include <zylAV/IO/ISequenceWrite.h>

namespace zyl::AV::IO::PPM
{
//! The longest ASCII text line of one row, line feed included.
size_t getScanlineByteCount(int width, size_t channelCount, size_t bitDepth);

//! Formats count samples of the bit depth (8 or 16, 16-bit ones in the
//! machine's byte order) as one text line and returns its length.
size_t writeASCII(const uint8_t* in, char* out, size_t count, size_t bitDepth);

//! Writes one file from an image of the type and layout that the
//! writer asks for, to an open file handle.
void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>&, const Image::Image&, Data);

//! Writes NetPBM grey and pixel maps (P2, P3, P5, P6).
class Write : public ISequenceWrite
{
protected:
    Write();

public:
    ~Write() override;

    static std::shared_ptr<Write> create(const Core::FileSystem::FileInfo&, const Info&, const WriteOptions&,
                                         const Options&, const std::shared_ptr<Core::TextSystem>&,
                                         const std::shared_ptr<Core::ResourceSystem>&,
                                         const std::shared_ptr<Core::LogSystem>&);

protected:
    Image::Type _getImageType(Image::Type) const override;
    Image::Layout _getImageLayout() const override;
    void _write(const std::string& fileName, const std::shared_ptr<Image::Image>&) override;

private:
    Options _ppmOptions;
};
} // namespace zyl::AV::IO::PPM
