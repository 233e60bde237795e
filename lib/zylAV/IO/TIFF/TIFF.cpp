#include <zylAV/IO/TIFF/TIFF.h>

#include <zylAV/IO/TIFF/TIFFRead.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include <zylAV/IO/OptionsJSON.h>

#include <tiffio.h>

namespace zyl
{
namespace AV::IO::TIFF
{
Plugin::Plugin() {}

Plugin::~Plugin() {}

std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Plugin>(new Plugin);
    out->_init(pluginName, "plugin_tiff_io", fileExtensions, context);
    // The library would print to the terminal; failures reach users through our errors.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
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
                                    const ReadOptions& readOptions) const
{
    return Read::create(fileInfo, readOptions, _textSystem, _resourceSystem, _logSystem);
}

std::shared_ptr<IWrite> Plugin::write(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                      const WriteOptions& writeOptions) const
{
    return Write::create(fileInfo, info, writeOptions, _options, _textSystem, _resourceSystem, _logSystem);
}
} // namespace AV::IO::TIFF

ZYL_ENUM_IMPLEMENT(AV::IO::TIFF::Compression, "tiff_compression_none", "tiff_compression_rle",
                   "tiff_compression_lzw");

picojson::value toJSON(const AV::IO::TIFF::Options& value)
{
    picojson::object out;
    out["Compression"] = AV::IO::OptionsJSON::label(value.compression);
    return picojson::value(out);
}

void fromJSON(const picojson::value& value, AV::IO::TIFF::Options& out)
{
    for (const auto& i : AV::IO::OptionsJSON::getObject(value))
    {
        if ("Compression" == i.first)
        {
            AV::IO::OptionsJSON::readLabel(i.second, out.compression);
        }
    }
}
} // namespace zyl
