// The DPX (digital picture exchange) plugin and its options.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
namespace AV::IO::DPX
{
inline const std::string pluginName = "DPX";
inline const std::set<std::string> fileExtensions = {".dpx"};

//! The header version the writer stores.
enum class Version
{
    _1_0,
    _2_0,

    Count,
    First = _1_0
};

//! The byte order of the files the writer makes; Auto is the machine's (LSB).
enum class Endian
{
    Auto,
    MSB,
    LSB,

    Count,
    First = Auto
};

struct Options
{
    Version version = Version::_2_0;
    Endian endian = Endian::MSB;
};

//! Reads and writes; readers and writers copy the options when they are made.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin, Options>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace AV::IO::DPX

ZYL_ENUM_DECLARE(AV::IO::DPX::Version);
ZYL_ENUM_DECLARE(AV::IO::DPX::Endian);

//! {"Version": label, "Endian": label}.
picojson::value toJSON(const AV::IO::DPX::Options&);

//! Members are applied in key order; one applied before a failing one keeps its new value.
void fromJSON(const picojson::value&, AV::IO::DPX::Options&);
} // namespace zyl
