// The IFF (tiled Maya images) plugin.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <set>
#include <string>

namespace zyl::AV::IO::IFF
{
inline const std::string pluginName = "IFF";
inline const std::set<std::string> fileExtensions = {".iff", ".z"};

//! One image per file; reads only.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace zyl::AV::IO::IFF
