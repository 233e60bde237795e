#include <zylAV/IO/JPEG/JPEG.h>

#include <zylAV/IO/JPEG/JPEGRead.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>

#include <zylAV/IO/OptionsJSON.h>

#include <sstream>

namespace zyl
{
namespace AV::IO::JPEG
{
Plugin::Plugin() {}

Plugin::~Plugin() {}

std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<Plugin>(new Plugin);
    out->_init(pluginName, "plugin_jpeg_io", fileExtensions, context);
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
} // namespace AV::IO::JPEG

picojson::value toJSON(const AV::IO::JPEG::Options& value)
{
    std::stringstream ss;
    ss << value.quality;
    picojson::object out;
    out["Quality"] = picojson::value(ss.str());
    return picojson::value(out);
}

void fromJSON(const picojson::value& value, AV::IO::JPEG::Options& out)
{
    for (const auto& i : AV::IO::OptionsJSON::getObject(value))
    {
        if ("Quality" == i.first)
        {
            std::stringstream ss(i.second.get<std::string>());
            ss >> out.quality;
        }
    }
}
} // namespace zyl
