#include <zylAV/IO/OpenEXR/OpenEXR.h>

#include <zylAV/IO/OpenEXR/OpenEXRRead.h>
#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>
#include <zylAV/IO/OptionsJSON.h>

#include <zylCore/JSON.h>

#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>

namespace zyl
{
namespace AV::IO::OpenEXR
{
Plugin::Plugin() {}

Plugin::~Plugin() {}

std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Plugin>(new Plugin);
    Imf::setGlobalThreadCount(static_cast<int>(out->_options.threadCount));
    out->_init(pluginName, "plugin_openexr_io", fileExtensions, context);
    return out;
}

picojson::value Plugin::getOptions() const
{
    return toJSON(_options);
}

void Plugin::setOptions(const picojson::value& value)
{
    fromJSON(value, _options);
    Imf::setGlobalThreadCount(static_cast<int>(_options.threadCount));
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
} // namespace AV::IO::OpenEXR

ZYL_ENUM_IMPLEMENT(AV::IO::OpenEXR::Channels, "exr_channel_grouping_none", "exr_channel_grouping_known",
                   "exr_channel_grouping_all");
ZYL_ENUM_IMPLEMENT(AV::IO::OpenEXR::Compression, "exr_compression_none", "exr_compression_rle",
                   "exr_compression_zips", "exr_compression_zip", "exr_compression_piz",
                   "exr_compression_pxr24", "exr_compression_b44", "exr_compression_b44a",
                   "exr_compression_dwaa", "exr_compression_dwab");

picojson::value toJSON(const AV::IO::OpenEXR::Options& value)
{
    picojson::object out;
    out["ThreadCount"] = toJSON(value.threadCount);
    out["Channels"] = AV::IO::OptionsJSON::label(value.channels);
    out["Compression"] = AV::IO::OptionsJSON::label(value.compression);
    out["DWACompressionLevel"] = toJSON(value.dwaCompressionLevel);
    return picojson::value(out);
}

void fromJSON(const picojson::value& value, AV::IO::OpenEXR::Options& out)
{
    for (const auto& i : AV::IO::OptionsJSON::getObject(value))
    {
        if ("ThreadCount" == i.first)
        {
            fromJSON(i.second, out.threadCount);
        }
        else if ("Channels" == i.first)
        {
            AV::IO::OptionsJSON::readLabel(i.second, out.channels);
        }
        else if ("Compression" == i.first)
        {
            AV::IO::OptionsJSON::readLabel(i.second, out.compression);
        }
        else if ("DWACompressionLevel" == i.first)
        {
            fromJSON(i.second, out.dwaCompressionLevel);
        }
    }
}
} // namespace zyl
