/*
 * Joins the PPM reader, writer and options to the plugin framework, and converts the options to
 * and from a JSON object with the single member "Data".
 */
#include <zylAV/IO/PPM/PPM.h>

#include <zylAV/IO/PPM/PPMRead.h>
#include <zylAV/IO/PPM/PPMWrite.h>

#include <zylAV/IO/OptionsJSON.h>

namespace zyl
{
namespace AV::IO::PPM
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_netpbm_io", fileExtensions, context, toJSON, fromJSON);
    _initIO<Read, Write>();
}
} // namespace AV::IO::PPM

// The labels stand in the order of the enumerators, ASCII before Binary.
ZYL_ENUM_IMPLEMENT(AV::IO::PPM::Data, "ppm_type_ascii", "ppm_type_binary");

picojson::value toJSON(const AV::IO::PPM::Options& value)
{
    return picojson::value(picojson::object{{"Data", AV::IO::OptionsJSON::label(value.data)}});
}

void fromJSON(const picojson::value& value, AV::IO::PPM::Options& out)
{
    AV::IO::OptionsJSON::readMembers(value, {{"Data", AV::IO::OptionsJSON::labelInto(out.data)}});
}
} // namespace zyl
