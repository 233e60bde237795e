// The JPEG plugin and its options.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
namespace AV::IO::JPEG
{
inline const std::string pluginName = "JPEG";
inline const std::set<std::string> fileExtensions = {".jpeg", ".jpg", ".jfif"};

struct Options
{
    int quality = 90; //!< Handed to the library when writing.
};

//! Reads and writes; writers copy the options when they are made.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin, Options>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace AV::IO::JPEG

//! {"Quality": decimal text}.
picojson::value toJSON(const AV::IO::JPEG::Options&);

//! The quality is a whole number from 0 to 100 in a JSON string; other text throws
//! std::invalid_argument "error_cannot_parse_the_value" and keeps the options as they were.
//! Without a "Quality" member the options keep their value.
void fromJSON(const picojson::value&, AV::IO::JPEG::Options&);
} // namespace zyl
