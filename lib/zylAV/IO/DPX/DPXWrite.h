// The DPX writer.
#pragma once

#include <zylAV/IO/DPX/DPX.h>

#include <zylAV/IO/ISequenceWrite.h>

namespace zyl::AV::IO
{
namespace Cineon
{
enum class ColorProfile;
} // namespace Cineon

namespace DPX
{
//! Writes one complete DPX file, header and pixels, from an image of
//! the type and layout that the writer asks for.
void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>&, const Image::Image&, const Options&,
                Cineon::ColorProfile);

//! Writes DPX files: RGB_U10, packed in one word per pixel.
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
    Options _dpxOptions;
};
} // namespace DPX
} // namespace zyl::AV::IO
