// The RLA reader.
#pragma once

#include <zylAV/IO/RLA/RLA.h>

#include <zylAV/IO/ISequenceRead.h>

#include <vector>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            class ByteSource;

            namespace RLA
            {
                //! Reads and checks the header and the scanline offsets (rlaOffsets,
                //! bottom row first).
                Info readHeader(ByteSource&, std::vector<int32_t>& rlaOffsets,
                                const std::shared_ptr<Core::TextSystem>&);

                //! Reads the colour and matte channels of every scanline.
                std::shared_ptr<Image::Image> readImage(ByteSource&, const Info&,
                                                        const std::vector<int32_t>& rlaOffsets,
                                                        const std::shared_ptr<Core::TextSystem>&);

                //! Reads the colour channels and the matte of RLA files.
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
                               std::vector<int32_t>& rlaOffsets);
                };
            } // namespace RLA
        }     // namespace IO
    }         // namespace AV
} // namespace zyl
