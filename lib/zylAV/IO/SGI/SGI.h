// The SGI images plugin.
#pragma once

#include <zylAV/IO/IPlugin.h>

#include <set>
#include <string>

namespace zyl::AV::IO::SGI
{
inline const std::string pluginName = "SGI";
inline const std::set<std::string> fileExtensions = {".sgi", ".rgba", ".rgb", ".bw"};

//! One image per file; reads only.
class Plugin : public ISequencePlugin
{
protected:
    Plugin();

public:
    ~Plugin() override;

    static std::shared_ptr<Plugin> create(const std::shared_ptr<Core::Context>&);

    std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&, const ReadOptions&) const override;
};
} // namespace zyl::AV::IO::SGI
