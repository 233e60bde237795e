// The TIFF plugin and its options.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
namespace AV::IO::TIFF
{
inline const std::string pluginName = "TIFF";
inline const std::set<std::string> fileExtensions = {".tiff", ".tif"};

//! The compression the writer uses.
enum class Compression
{
    None,
    RLE,
    LZW,

    Count,
    First = None
};

struct Options
{
    Compression compression = Compression::LZW;
};

//! Reads and writes; writers copy the options when they are made. Creating it silences the
//! library's own error and warning output for the whole process.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin, Options>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace AV::IO::TIFF

ZYL_ENUM_DECLARE(AV::IO::TIFF::Compression);

//! {"Compression": label}.
picojson::value toJSON(const AV::IO::TIFF::Options&);

//! Without a "Compression" member the options keep their value.
void fromJSON(const picojson::value&, AV::IO::TIFF::Options&);
} // namespace zyl
