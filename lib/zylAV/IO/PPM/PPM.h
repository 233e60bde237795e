// The NetPBM plugin (grey and pixel maps, P2, P3, P5 and P6) and its options.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
namespace AV::IO::PPM
{
inline const std::string pluginName = "PPM";
inline const std::set<std::string> fileExtensions = {".ppm"};

//! How the writer stores samples: as decimal text or as bytes.
enum class Data
{
    ASCII,
    Binary,

    Count,
    First = ASCII
};

struct Options
{
    Data data = Data::Binary;
};

//! Reads and writes; writers copy the options when they are made.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin, Options>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace AV::IO::PPM

ZYL_ENUM_DECLARE(AV::IO::PPM::Data);

//! {"Data": label}.
picojson::value toJSON(const AV::IO::PPM::Options&);

//! Without a "Data" member the options keep their value.
void fromJSON(const picojson::value&, AV::IO::PPM::Options&);
} // namespace zyl
