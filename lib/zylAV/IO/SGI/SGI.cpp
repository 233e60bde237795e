/*
 * Sets up the plugin with its name and extensions, and Read as its reader.
 */
#include <zylAV/IO/SGI/SGI.h>

#include <zylAV/IO/SGI/SGIRead.h>

namespace zyl::AV::IO::SGI
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_sgi_io", fileExtensions, context);
    _initIO<Read>();
}
} // namespace zyl::AV::IO::SGI
