// The PNG plugin.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <set>
#include <string>

namespace zyl::AV::IO::PNG
{
inline const std::string pluginName = "PNG";
inline const std::set<std::string> fileExtensions = {".png"};

//! One image per file; reads and writes.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace zyl::AV::IO::PNG
