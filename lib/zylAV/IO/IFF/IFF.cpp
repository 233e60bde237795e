/*
 * Registers the IFF format with its name, file extensions and reader, without a writer.
 */
#include <zylAV/IO/IFF/IFF.h>

#include <zylAV/IO/IFF/IFFRead.h>

namespace zyl::AV::IO::IFF
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_iff_io", fileExtensions, context);
    _initIO<Read>();
}
} // namespace zyl::AV::IO::IFF
