/*
 * Sets up the PNG plugin, handing over its name and extensions first, then the Read and Write
 * types.
 */
#include <zylAV/IO/PNG/PNG.h>

#include <zylAV/IO/PNG/PNGRead.h>
#include <zylAV/IO/PNG/PNGWrite.h>

namespace zyl::AV::IO::PNG
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_png_i_o", fileExtensions, context);
    _initIO<Read, Write>();
}
} // namespace zyl::AV::IO::PNG
