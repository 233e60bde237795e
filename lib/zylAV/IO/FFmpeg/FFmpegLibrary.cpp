#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>

#include <zylCore/LogSystem.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
#define ZYL_FFMPEG_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)

std::mutex logSystemMutex;
// Outlives the plugin, so that a message that FFmpeg reports late finds it empty.
std::weak_ptr<Core::LogSystem> logSystemWeak;

int (*logGetLevel)() = nullptr;

void avLogCallback(void*, int level, const char* format, va_list arguments)
{
    if (logGetLevel() < level)
    {
        return;
    }
    std::shared_ptr<Core::LogSystem> logSystem;
    {
        std::lock_guard<std::mutex> lock(logSystemMutex);
        logSystem = logSystemWeak.lock();
    }
    if (!logSystem)
    {
        return;
    }
    char buffer[255] = {};
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    logSystem->log("zyl::AV::IO::FFmpeg::Plugin", buffer, Core::LogLevel::Information);
}

void* open(const char* soname)
{
    // Never closed: FFmpeg keeps process-wide state (its log callback among it).
    void* out = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!out)
    {
        const char* error = dlerror();
        throw std::runtime_error(error ? error : soname);
    }
    return out;
}

template <typename T> void resolve(void* library, const char* name, T& out)
{
    out = reinterpret_cast<T>(dlsym(library, name));
    if (!out)
    {
        const char* error = dlerror();
        throw std::runtime_error(error ? error : name);
    }
}

Library load()
{
    void* avutil = open(ZYL_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR));
    void* swscale = open(ZYL_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR));
    void* swresample = open(ZYL_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR));
    void* avcodec = open(ZYL_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR));
    void* avformat = open(ZYL_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR));
    Library out;
#define ZYL_FFMPEG_RESOLVE(library, name) resolve(library, #name, out.name);
    ZYL_FFMPEG_FUNCTIONS(ZYL_FFMPEG_RESOLVE)
#undef ZYL_FFMPEG_RESOLVE
    // For the whole process: only errors, and into our log.
    logGetLevel = out.av_log_get_level;
    out.av_log_set_level(AV_LOG_ERROR);
    out.av_log_set_callback(avLogCallback);
    return out;
}
} // namespace

const Library& getLibrary()
{
    // A failed load leaves the flag unset, so the next call tries again (and throws).
    static std::once_flag flag;
    static Library library;
    std::call_once(flag, [] { library = load(); });
    return library;
}

void setLogSystem(const std::weak_ptr<Core::LogSystem>& value)
{
    std::lock_guard<std::mutex> lock(logSystemMutex);
    logSystemWeak = value;
}
} // namespace zyl::AV::IO::FFmpeg
