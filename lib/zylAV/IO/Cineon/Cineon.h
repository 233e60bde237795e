// The Cineon (10-bit log film scans) plugin.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <set>
#include <string>

namespace zyl::AV::IO::Cineon
{
inline const std::string pluginName = "Cineon";
inline const std::set<std::string> fileExtensions = {".cin"};

//! One image per file; reads and writes.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace zyl::AV::IO::Cineon
