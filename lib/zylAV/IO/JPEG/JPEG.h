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

//! The quality is read as a stream reads an int: text without a number gives 0, one out of range
//! the nearest limit. Without a "Quality" member the options keep their value.
void fromJSON(const picojson::value&, AV::IO::JPEG::Options&);
} // namespace zyl
