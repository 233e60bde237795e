// The Targa reader.
#pragma once

#include <zylAV/IO/Targa/Targa.h>

#include <zylAV/IO/ISequenceRead.h>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            class ByteSource;

            namespace Targa
            {
                //! How a file stores its pixels.
                struct Storage
                {
                    bool encoded = false;   //!< Run-length packets.
                    bool blueFirst = false; //!< Blue, green, red (alpha).
                };

                //! Reads and checks the header and returns the description of the
                //! image; the source stands at the first pixel byte afterwards.
                Info readHeader(ByteSource&, Storage&, const std::shared_ptr<Core::TextSystem>&);

                //! Reads the pixels of the image that the header described.
                std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&, const Storage&,
                                                        const std::shared_ptr<Core::TextSystem>&);

                //! Reads true-colour and grey Truevision TGA files with 8-bit channels.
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
                               Storage&);
                };
            } // namespace Targa
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
