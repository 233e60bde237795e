#include <zylAV/IO/Targa/Targa.h>

#include <zylAV/IO/Targa/TargaRead.h>

namespace zyl::AV::IO::Targa
{
Plugin::Plugin() {}

Plugin::~Plugin() {}

std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Plugin>(new Plugin);
    out->_init(pluginName, "plugin_targa_io", fileExtensions, context);
    return out;
}

std::shared_ptr<IRead> Plugin::read(const Core::FileSystem::FileInfo& fileInfo,
                                    const ReadOptions& options) const
{
    return Read::create(fileInfo, options, _textSystem, _resourceSystem, _logSystem);
}
} // namespace zyl::AV::IO::Targa
