#include <zylAV/IO/DPX/DPX.h>

#include <zylAV/IO/DPX/DPXRead.h>
#include <zylAV/IO/DPX/DPXWrite.h>

#include <zylAV/IO/OptionsJSON.h>

namespace zyl
{
namespace AV::IO::DPX
{
Plugin::Plugin() {}

Plugin::~Plugin() {}

std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Plugin>(new Plugin);
    out->_init(pluginName, "plugin_dpx_io", fileExtensions, context);
    return out;
}

picojson::value Plugin::getOptions() const
{
    return toJSON(_options);
}

void Plugin::setOptions(const picojson::value& value)
{
    fromJSON(value, _options);
}

std::shared_ptr<IRead> Plugin::read(const Core::FileSystem::FileInfo& fileInfo,
                                    const ReadOptions& options) const
{
    return Read::create(fileInfo, options, _options, _textSystem, _resourceSystem, _logSystem);
}

std::shared_ptr<IWrite> Plugin::write(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                      const WriteOptions& options) const
{
    return Write::create(fileInfo, info, options, _options, _textSystem, _resourceSystem, _logSystem);
}
} // namespace AV::IO::DPX

ZYL_ENUM_IMPLEMENT(AV::IO::DPX::Version, "dpx_version_1_0", "dpx_version_2_0");
ZYL_ENUM_IMPLEMENT(AV::IO::DPX::Endian, "dpx_endian_auto", "dpx_endian_msb", "dpx_endian_lsb");

picojson::value toJSON(const AV::IO::DPX::Options& value)
{
    picojson::object out;
    out["Version"] = AV::IO::OptionsJSON::label(value.version);
    out["Endian"] = AV::IO::OptionsJSON::label(value.endian);
    return picojson::value(out);
}

void fromJSON(const picojson::value& value, AV::IO::DPX::Options& out)
{
    for (const auto& i : AV::IO::OptionsJSON::getObject(value))
    {
        if ("Version" == i.first)
        {
            AV::IO::OptionsJSON::readLabel(i.second, out.version);
        }
        else if ("Endian" == i.first)
        {
            AV::IO::OptionsJSON::readLabel(i.second, out.endian);
        }
    }
}
} // namespace zyl
