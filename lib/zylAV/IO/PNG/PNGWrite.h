// Writing PNG files through libpng.
#pragma once

#include <zylAV/IO/CodecSupport.h>
#include <zylAV/IO/ISequenceWrite.h>

#include <zylAV/Image/Image.h>

#include <memory>
#include <string>
#include <vector>

namespace zyl::AV::IO::PNG
{
//! The type a PNG file stores an image of the given type as; None
//! when it cannot be stored.
Image::Type getWriteType(Image::Type);

//! Stores an image of one of the types getWriteType gives, rows top
//! first; the library's warnings are appended to the list. Keeps no
//! state between calls. Throws Core::FileSystem::Error.
void write(const std::string& fileName, const Image::Image&, const GetText&,
           std::vector<std::string>& warnings);
//! The writer of the sequence framework. It keeps only what it was created with,
//! so several frames can be written at once.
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
    void _write(const std::string& fileName, const std::shared_ptr<Image::Image>&) override;
};
} // namespace zyl::AV::IO::PNG
