/*
 * Sets the plugin up with a reader alone, without options or a writer.
 */
#include <zylAV/IO/RLA/RLA.h>

#include <zylAV/IO/RLA/RLARead.h>

namespace zyl::AV::IO::RLA
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_rla_io", fileExtensions, context);
    _initIO<Read>();
}
} // namespace zyl::AV::IO::RLA
