// The OpenEXR writer: it takes part in the writing pipeline, frames converted
// to the types it asks for, but stores no file.
#pragma once

#include <zylAV/IO/OpenEXR/OpenEXR.h>

#include <zylAV/IO/ISequenceWrite.h>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace OpenEXR
            {
                class Write : public ISequenceWrite
                {
                protected:
                    Write();

                public:
                    ~Write() override;

                    static std::shared_ptr<Write> create(const Core::FileSystem::FileInfo&, const Info&,
                                                         const WriteOptions&, const Options&,
                                                         const std::shared_ptr<Core::TextSystem>&,
                                                         const std::shared_ptr<Core::ResourceSystem>&,
                                                         const std::shared_ptr<Core::LogSystem>&);

                protected:
                    //! Integer types of 8 to 16 bits become half floats (LA_U16 is kept); 32-bit and float
                    //! types are kept.
                    Image::Type _getImageType(Image::Type) const override;
                    Image::Layout _getImageLayout() const override;
                    //! Stores nothing: the frame counts as written.
                    void _write(const std::string& fileName, const std::shared_ptr<Image::Image>&) override;

                private:
                    Options _exrOptions;
                };
            } // namespace OpenEXR
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
