/*
 * Sets up the Cineon plugin: its name and file extensions first, then its reader and writer types.
 */
#include <zylAV/IO/Cineon/Cineon.h>

#include <zylAV/IO/Cineon/CineonRead.h>
#include <zylAV/IO/Cineon/CineonWrite.h>

namespace zyl::AV::IO::Cineon
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_cineon_io", fileExtensions, context);
    _initIO<Read, Write>();
}
} // namespace zyl::AV::IO::Cineon
