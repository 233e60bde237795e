// The Cineon writer.
#pragma once

#include <zylAV/IO/Cineon/Cineon.h>

#include <zylAV/IO/ISequenceWrite.h>

namespace zyl::AV::IO::Cineon
{
enum class ColorProfile;

//! Writes one complete Cineon file, header and pixels, from an image
//! of the type and layout that the writer asks for.
void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>&, const Image::Image&, ColorProfile);

//! Writes Cineon files: RGB_U10 in big-endian words.
class Write : public ISequenceWrite
{
protected:
    Write();

public:
    ~Write() override;

    static std::shared_ptr<Write> create(const Core::FileSystem::FileInfo&, const Info&, const WriteOptions&,
                                         const std::shared_ptr<Core::TextSystem>&,
                                         const std::shared_ptr<Core::ResourceSystem>&,
                                         const std::shared_ptr<Core::LogSystem>&);

protected:
    Image::Type _getImageType(Image::Type) const override;
    Image::Layout _getImageLayout() const override;
    void _write(const std::string& fileName, const std::shared_ptr<Image::Image>&) override;
};
} // namespace zyl::AV::IO::Cineon
