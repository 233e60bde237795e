/*
 * Registers the FFmpeg reader as a plugin and holds the small conversions around it: sample
 * formats to audio types and names, error codes to text, and options to and from JSON. The log
 * system is handed over during initialisation, ahead of the opening of the libraries, which is
 * when the logging is set up.
 */
#include <zylAV/IO/FFmpeg/FFmpeg.h>

#include <zylAV/IO/FFmpeg/FFmpegLibrary.h>
#include <zylAV/IO/FFmpeg/FFmpegRead.h>
#include <zylAV/IO/OptionsJSON.h>

#include <zylCore/Context.h>
#include <zylCore/JSON.h>
#include <zylCore/LogSystem.h>

namespace zyl
{
namespace AV::IO::FFmpeg
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_ffmpeg_io", fileExtensions, context, toJSON, fromJSON);
    _initIO<Read>();
    // FFmpeg's level and log callback are set when its libraries are opened.
    if (context)
    {
        setLogSystem(context->getSystemT<Core::LogSystem>());
    }
}

// Planar and interleaved variants give the same type, because the type describes one sample and
// not its arrangement; code that copies samples has to ask FFmpeg about the planes separately.
// Formats without a case, such as 64-bit integers, give None.
Audio::Type toAudioType(AVSampleFormat value)
{
    switch (value)
    {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        return Audio::Type::S16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        return Audio::Type::S32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        return Audio::Type::F32;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        return Audio::Type::F64;
    default:
        break;
    }
    return Audio::Type::None;
}

// Unlike the audio type, the name keeps planar and interleaved formats apart.
std::string toString(AVSampleFormat value)
{
    switch (value)
    {
    case AV_SAMPLE_FMT_NONE:
        return "av_sample_format_none";
    case AV_SAMPLE_FMT_S16:
        return "av_sample_format_s16";
    case AV_SAMPLE_FMT_S32:
        return "av_sample_format_s32";
    case AV_SAMPLE_FMT_FLT:
        return "av_sample_format_float";
    case AV_SAMPLE_FMT_DBL:
        return "av_sample_format_double";
    case AV_SAMPLE_FMT_S16P:
        return "av_sample_format_s16_planar";
    case AV_SAMPLE_FMT_S32P:
        return "av_sample_format_s32_planar";
    case AV_SAMPLE_FMT_FLTP:
        return "av_sample_format_float_planar";
    case AV_SAMPLE_FMT_DBLP:
        return "av_sample_format_double_planar";
    default:
        break;
    }
    return "error_unknown";
}

std::string getErrorString(int code)
{
    // The buffer starts zeroed and FFmpeg is told of 255 of its 256 bytes, so the last byte stays
    // zero and the text is always terminated.
    char buffer[256] = {};
    getLibrary().av_strerror(code, buffer, 255);
    return buffer;
}
} // namespace AV::IO::FFmpeg

picojson::value toJSON(const AV::IO::FFmpeg::Options& value)
{
    // The key must match the one that fromJSON looks up, or a saved thread count would not be
    // found again.
    return picojson::value(picojson::object{{"ThreadCount", toJSON(value.threadCount)}});
}

void fromJSON(const picojson::value& value, AV::IO::FFmpeg::Options& out)
{
    // The value is read straight into the caller's options, so out must outlive the call to
    // readMembers.
    AV::IO::OptionsJSON::readMembers(value,
                                     {{"ThreadCount", AV::IO::OptionsJSON::valueInto(out.threadCount)}});
}
} // namespace zyl
