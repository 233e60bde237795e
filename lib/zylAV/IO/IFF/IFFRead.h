// The IFF reader.
#pragma once

#include <zylAV/IO/IFF/IFF.h>

#include <zylAV/IO/ISequenceRead.h>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            class ByteSource;

            namespace IFF
            {
                //! Scans the chunks for the image header and returns the description
                //! of the image and the header's tile count; the source stands after
                //! the header afterwards. A file without a usable header gives the
                //! type None.
                Info readHeader(ByteSource&, uint16_t& tileCount, const std::shared_ptr<Core::TextSystem>&);

                //! Reads the author and the tiles that follow the header.
                std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&, uint16_t tileCount,
                                                        const std::shared_ptr<Core::TextSystem>&);

                //! Reads tiled RGB and RGBA images with 8 or 16 bits per channel from
                //! "FOR4" chunk files.
                class Read : public ISequenceRead
                {
                protected:
                    Read();

                public:
                    ~Read() override;

                    static std::shared_ptr<Read> create(const Core::FileSystem::FileInfo&, const ReadOptions&,
                                                        const std::shared_ptr<Core::TextSystem>&,
                                                        const std::shared_ptr<Core::ResourceSystem>&,
                                                        const std::shared_ptr<Core::LogSystem>&);

                protected:
                    Info _readInfo(const std::string& fileName) override;
                    std::shared_ptr<Image::Image> _readImage(const std::string& fileName) override;

                private:
                    Info _open(const std::string& fileName, const std::shared_ptr<Core::FileSystem::FileIO>&,
                               uint16_t& tileCount);
                };
            } // namespace IFF
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
