// The SGI images plugin.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <set>
#include <string>

namespace zyl::AV::IO::SGI
{
inline const std::string pluginName = "SGI";
inline const std::set<std::string> fileExtensions = {".sgi", ".rgba", ".rgb", ".bw"};

//! One image per file; reads only.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace zyl::AV::IO::SGI
