#include <zylAV/IO/PNG/PNG.h>

#include <zylAV/IO/PNG/PNGRead.h>
#include <zylAV/IO/PNG/PNGWrite.h>

namespace zyl::AV::IO::PNG
{
Plugin::Plugin() {}

Plugin::~Plugin() {}

std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Plugin>(new Plugin);
    out->_init(pluginName, "plugin_png_i_o", fileExtensions, context);
    return out;
}

std::shared_ptr<IRead> Plugin::read(const Core::FileSystem::FileInfo& fileInfo,
                                    const ReadOptions& readOptions) const
{
    return Read::create(fileInfo, readOptions, _textSystem, _resourceSystem, _logSystem);
}

std::shared_ptr<IWrite> Plugin::write(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                      const WriteOptions& writeOptions) const
{
    return Write::create(fileInfo, info, writeOptions, _textSystem, _resourceSystem, _logSystem);
}
} // namespace zyl::AV::IO::PNG
