#include <zylAV/IO/FFmpeg/FFmpeg.h>

#include <zylAV/IO/OptionsJSON.h>

#include <zylCore/Context.h>
#include <zylCore/JSON.h>
#include <zylCore/LogSystem.h>

extern "C"
{
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace FFmpeg
            {
                namespace
                {
                    // Outlives the plugin, so that a message that FFmpeg reports late finds it empty.
                    std::weak_ptr<Core::LogSystem> logSystemWeak;

                    void avLogCallback(void*, int level, const char* format, va_list arguments)
                    {
                        if (av_log_get_level() < level)
                        {
                            return;
                        }
                        auto logSystem = logSystemWeak.lock();
                        if (!logSystem)
                        {
                            return;
                        }
                        char buffer[255] = {};
                        vsnprintf(buffer, sizeof(buffer), format, arguments);
                        logSystem->log("zyl::AV::IO::FFmpeg::Plugin", buffer, Core::LogLevel::Information);
                    }
                } // namespace

                Plugin::Plugin() {}

                Plugin::~Plugin() {}

                std::shared_ptr<Plugin> Plugin::create(const std::shared_ptr<Core::Context>& context)
                {
                    auto out = std::shared_ptr<Plugin>(new Plugin);
                    out->_init(pluginName, "plugin_ffmpeg_io", fileExtensions, context);
                    if (context)
                    {
                        logSystemWeak = context->getSystemT<Core::LogSystem>();
                    }
                    // For the whole process: only errors, and into our log.
                    av_log_set_level(AV_LOG_ERROR);
                    av_log_set_callback(avLogCallback);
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
                                                    const ReadOptions&) const
                {
                    // The reader has not been built yet.
                    throw fileError(fileInfo, "error_file_read", _textSystem);
                }
            } // namespace FFmpeg
        }     // namespace IO
    }         // namespace AV

    picojson::value toJSON(const AV::IO::FFmpeg::Options& value)
    {
        picojson::object out;
        out["ThreadCount"] = toJSON(value.threadCount);
        return picojson::value(out);
    }

    void fromJSON(const picojson::value& value, AV::IO::FFmpeg::Options& out)
    {
        for (const auto& i : AV::IO::OptionsJSON::getObject(value))
        {
            if ("ThreadCount" == i.first)
            {
                fromJSON(i.second, out.threadCount);
            }
        }
    }
} // namespace zyl
