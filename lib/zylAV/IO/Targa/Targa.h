// The Targa (Truevision TGA) plugin.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <set>
#include <string>

namespace zyl::AV::IO::Targa
{
inline const std::string pluginName = "Targa";
inline const std::set<std::string> fileExtensions = {".tga"};

//! One image per file; reads only.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace zyl::AV::IO::Targa
