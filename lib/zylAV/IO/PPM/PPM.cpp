#include <zylAV/IO/PPM/PPM.h>

#include <zylAV/IO/PPM/PPMRead.h>
#include <zylAV/IO/PPM/PPMWrite.h>

#include <zylAV/IO/OptionsJSON.h>

namespace zyl
{
namespace AV::IO::PPM
{
Plugin::Plugin() {}

Plugin::~Plugin() {}

std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Plugin>(new Plugin);
    out->_init(pluginName, "plugin_netpbm_io", fileExtensions, context);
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
    return Read::create(fileInfo, options, _textSystem, _resourceSystem, _logSystem);
}

std::shared_ptr<IWrite> Plugin::write(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                      const WriteOptions& options) const
{
    return Write::create(fileInfo, info, options, _options, _textSystem, _resourceSystem, _logSystem);
}
} // namespace AV::IO::PPM

ZYL_ENUM_IMPLEMENT(AV::IO::PPM::Data, "ppm_type_ascii", "ppm_type_binary");

picojson::value toJSON(const AV::IO::PPM::Options& value)
{
    picojson::object out;
    out["Data"] = AV::IO::OptionsJSON::label(value.data);
    return picojson::value(out);
}

void fromJSON(const picojson::value& value, AV::IO::PPM::Options& out)
{
    for (const auto& i : AV::IO::OptionsJSON::getObject(value))
    {
        if ("Data" == i.first)
        {
            AV::IO::OptionsJSON::readLabel(i.second, out.data);
        }
    }
}
} // namespace zyl
