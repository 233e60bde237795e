// The Cineon reader, and the reading that the DPX reader shares with it.
#pragma once

#include <zylAV/IO/Cineon/Cineon.h>
#include <zylAV/IO/Cineon/CineonHeader.h>

#include <zylAV/IO/FileRead.h>

#include <functional>

namespace zyl::AV::IO::Cineon
{
//! A header read on a file handle, Cineon's or DPX's: it describes the
//! image in the first video entry and turns the handle's byte swapping on
//! when the file's byte order differs from the machine's.
template <typename Header>
using HeaderFunction = Header (*)(const std::shared_ptr<Core::FileSystem::FileIO>&, Info&, ColorProfile&,
                                  const std::shared_ptr<Core::TextSystem>&);
using ReadHeader = std::function<void(const std::shared_ptr<Core::FileSystem::FileIO>&, Info&, ColorProfile&,
                                      const std::shared_ptr<Core::TextSystem>&)>;

//! Opens the named file and reads its header: the information holds the
//! reader's speed, unless the header gives a frame rate, and its sequence.
Info readFileInfo(const std::string& fileName, const ReadHeader&, const ReadContext&);

//! Opens the named file, reads its header and then its pixels as
//! Read::readImage does; the image carries the plugin name.
std::shared_ptr<Image::Image> readFileImage(const std::string& fileName, const ReadHeader&,
                                            const std::string& pluginName, const ReadContext&);

//! The file reader of a format whose header readHeader reads; it keeps
//! the options as given, since every file says its own byte order and
//! version.
template <typename Options, typename Header, HeaderFunction<Header> readHeader>
Info readInfo(const std::string& fileName, const Options&, const ReadContext& context)
{
    return readFileInfo(fileName, readHeader, context);
}

template <typename Options, const std::string& name, typename Header, HeaderFunction<Header> readHeader>
std::shared_ptr<Image::Image> readImage(const std::string& fileName, const Options&,
                                        const ReadContext& context, std::vector<std::string>&)
{
    return readFileImage(fileName, readHeader, name, context);
}

template <typename Options, const std::string& name, typename Header, HeaderFunction<Header> readHeader,
          typename Self = void>
using HeaderRead = FileRead<Options, name, readInfo<Options, Header, readHeader>,
                            readImage<Options, name, Header, readHeader>, Self>;

//! Reads Cineon files: three 10-bit channels in one 32-bit word per pixel.
class Read : public HeaderRead<NoOptions, pluginName, Header, read, Read>
{
    friend HeaderRead<NoOptions, pluginName, Header, read, Read>;

protected:
    Read() = default;

public:
    //! Reads the pixels that the first video entry describes from the
    //! handle's position, as the file stores them, in the machine's
    //! byte order, into a buffer of the pool (none: of the heap); the
    //! image carries the information's tags.
    static std::shared_ptr<Image::Image> readImage(const Info&, const std::shared_ptr<Core::FileSystem::FileIO>&,
                                                   const std::shared_ptr<Image::Pool>& = nullptr);
};
} // namespace zyl::AV::IO::Cineon
