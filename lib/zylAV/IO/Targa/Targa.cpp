/*
 * Hands the format's name and extensions to the plugin base, then sets up a reader.
 */
#include <zylAV/IO/Targa/Targa.h>

#include <zylAV/IO/Targa/TargaRead.h>

namespace zyl::AV::IO::Targa
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_targa_io", fileExtensions, context);
    _initIO<Read>();
}
} // namespace zyl::AV::IO::Targa
