// The OpenEXR plugin and its options.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
namespace AV::IO::OpenEXR
{
inline const std::string pluginName = "OpenEXR";
inline const std::set<std::string> fileExtensions = {".exr"};

//! How a file's channels are grouped into layers.
enum class Channels
{
    None,  //!< Every channel is a layer of its own.
    Known, //!< The known channel groups form layers, every other channel is one.
    All,   //!< As Known, and the other channels group in runs of equal descriptions.

    Count,
    First = None
};

//! In the order of the library's compression codes.
enum class Compression
{
    None,
    RLE,
    ZIPS,
    ZIP,
    PIZ,
    PXR24,
    B44,
    B44A,
    DWAA,
    DWAB,

    Count,
    First = None
};

struct Options
{
    size_t threadCount = 4; //!< Worker threads of the library's process-wide pool.
    Channels channels = Channels::Known;
    Compression compression = Compression::None; //!< Of the files written.
    float dwaCompressionLevel = 45.F;            //!< For DWAA and DWAB.
};

//! Reads and writes. Creating it and setting its options set the thread count of the
//! library's process-wide pool.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin, Options>
{
public:
    void setOptions(const picojson::value&) override;

private:
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace AV::IO::OpenEXR

ZYL_ENUM_DECLARE(AV::IO::OpenEXR::Channels);
ZYL_ENUM_DECLARE(AV::IO::OpenEXR::Compression);

//! {"Channels", "Compression", "DWACompressionLevel", "ThreadCount"}, every value a JSON string.
picojson::value toJSON(const AV::IO::OpenEXR::Options&);

//! Members are applied in key order as they are read; an error stops the reading and the members
//! read before it stay applied.
void fromJSON(const picojson::value&, AV::IO::OpenEXR::Options&);
} // namespace zyl
