#include <zylAV/IO/JPEG/JPEG.h>

#include <zylAV/IO/JPEG/JPEGRead.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>

#include <zylAV/IO/OptionsJSON.h>

namespace zyl
{
namespace AV::IO::JPEG
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_jpeg_io", fileExtensions, context, toJSON, fromJSON);
    _initIO<Read, Write>();
}
} // namespace AV::IO::JPEG

picojson::value toJSON(const AV::IO::JPEG::Options& value)
{
    // The quality goes through its stream as the labels of the other formats do.
    return picojson::value(picojson::object{{"Quality", AV::IO::OptionsJSON::label(value.quality)}});
}

void fromJSON(const picojson::value& value, AV::IO::JPEG::Options& out)
{
    AV::IO::OptionsJSON::readMembers(value,
                                     {{"Quality", AV::IO::OptionsJSON::numberInto(out.quality, 0, 100)}});
}
} // namespace zyl
