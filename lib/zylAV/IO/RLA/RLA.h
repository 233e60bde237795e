// The RLA and RPF (Wavefront run-length images) plugin.
#pragma once

#include <zylAV/IO/FormatPlugin.h>

#include <set>
#include <string>

namespace zyl::AV::IO::RLA
{
inline const std::string pluginName = "RLA";
inline const std::set<std::string> fileExtensions = {".rla", ".rpf"};

//! One image per file; reads only.
class Plugin : public FormatPlugin<Plugin, ISequencePlugin>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace zyl::AV::IO::RLA
