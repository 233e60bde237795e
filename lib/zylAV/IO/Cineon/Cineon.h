// The Cineon (10-bit log film scans) plugin.
#pragma once

#include <zylAV/IO/IPlugin.h>

#include <set>
#include <string>

namespace zyl::AV::IO::Cineon
{
inline const std::string pluginName = "Cineon";
inline const std::set<std::string> fileExtensions = {".cin"};

//! One image per file; reads and writes.
class Plugin : public ISequencePlugin
{
protected:
    Plugin();

public:
    ~Plugin() override;

    static std::shared_ptr<Plugin> create(const std::shared_ptr<Core::Context>&);

    std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&, const ReadOptions&) const override;
    std::shared_ptr<IWrite> write(const Core::FileSystem::FileInfo&, const Info&,
                                  const WriteOptions&) const override;
};
} // namespace zyl::AV::IO::Cineon
