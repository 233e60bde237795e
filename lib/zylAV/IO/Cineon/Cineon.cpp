#include <zylAV/IO/Cineon/Cineon.h>

#include <zylAV/IO/Cineon/CineonRead.h>
#include <zylAV/IO/Cineon/CineonWrite.h>

namespace zyl::AV::IO::Cineon
{
Plugin::Plugin() {}

Plugin::~Plugin() {}

std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Plugin>(new Plugin);
    out->_init(pluginName, "plugin_cineon_io", fileExtensions, context);
    return out;
}

std::shared_ptr<IRead> Plugin::read(const Core::FileSystem::FileInfo& fileInfo,
                                    const ReadOptions& options) const
{
    return Read::create(fileInfo, options, _textSystem, _resourceSystem, _logSystem);
}

std::shared_ptr<IWrite> Plugin::write(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                      const WriteOptions& options) const
{
    return Write::create(fileInfo, info, options, _textSystem, _resourceSystem, _logSystem);
}
} // namespace zyl::AV::IO::Cineon
