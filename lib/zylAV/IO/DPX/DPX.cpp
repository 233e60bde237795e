/*
 * Registers the DPX reader and writer with their name, extensions and option converters, and
 * defines the option labels and their JSON form. The converters share the member names "Version"
 * and "Endian", so a change to one must be made in the other.
 */
#include <zylAV/IO/DPX/DPX.h>

#include <zylAV/IO/DPX/DPXRead.h>
#include <zylAV/IO/DPX/DPXWrite.h>

#include <zylAV/IO/OptionsJSON.h>

namespace zyl
{
namespace AV::IO::DPX
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_dpx_io", fileExtensions, context, toJSON, fromJSON);
    _initIO<Read, Write>();
}
} // namespace AV::IO::DPX

// Labels stand in the order of the enumerators; reordering only one side would pair values with
// the wrong text.
ZYL_ENUM_IMPLEMENT(AV::IO::DPX::Version, "dpx_version_1_0", "dpx_version_2_0");
ZYL_ENUM_IMPLEMENT(AV::IO::DPX::Endian, "dpx_endian_auto", "dpx_endian_msb", "dpx_endian_lsb");

picojson::value toJSON(const AV::IO::DPX::Options& value)
{
    return picojson::value(picojson::object{{"Version", AV::IO::OptionsJSON::label(value.version)},
                                            {"Endian", AV::IO::OptionsJSON::label(value.endian)}});
}

void fromJSON(const picojson::value& value, AV::IO::DPX::Options& out)
{
    AV::IO::OptionsJSON::readMembers(value, {{"Version", AV::IO::OptionsJSON::labelInto(out.version)},
                                             {"Endian", AV::IO::OptionsJSON::labelInto(out.endian)}});
}
} // namespace zyl
