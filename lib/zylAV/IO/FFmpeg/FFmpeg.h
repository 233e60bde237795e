// The FFmpeg movie and audio plugin and its options.
#pragma once

#include <zylAV/Audio/Type.h>
#include <zylAV/IO/FormatPlugin.h>

#include <zylCore/Enum.h>

extern "C"
{
#include <libavutil/samplefmt.h>
}

#include <set>
#include <string>

namespace zyl
{
namespace AV::IO::FFmpeg
{
inline const std::string pluginName = "FFmpeg";
inline const std::set<std::string> fileExtensions = {".avi", ".dv",  ".gif",  ".flv", ".m2v", ".mkv",
                                                     ".mov", ".mpg", ".mpeg", ".mp3", ".mp4", ".m4v",
                                                     ".mxf", ".ps",  ".ts",   ".vob", ".wav", ".webp"};

struct Options
{
    //! Set on every video decoder a reader opens, and on its conversion to RGBA (the scaler's
    //! threads; where a model of the scaler converts, a quarter as many); 0, as ffmpeg takes
    //! them, lets FFmpeg choose by the processors that the program may use.
    size_t threadCount = 0;
};

//! The packed and the planar form of a format give the same type; the unsigned 8-bit
//! formats and the 64-bit ones have none.
Audio::Type toAudioType(AVSampleFormat);

//! The label of a sample format, untranslated.
std::string toString(AVSampleFormat);

//! FFmpeg's text for one of its error codes; never fails.
std::string getErrorString(int code);

//! Reads movies and audio, one reader per file; not a frame-sequence format. Creating it
//! names the log that FFmpeg's error messages go to, for the whole process, once its
//! libraries are loaded on first use.
class Plugin : public FormatPlugin<Plugin, IPlugin, Options>
{
    void _init(const std::shared_ptr<Core::Context>&) override;
};
} // namespace AV::IO::FFmpeg

//! {"ThreadCount": decimal text}.
picojson::value toJSON(const AV::IO::FFmpeg::Options&);

//! Without a "ThreadCount" member the options keep their value.
void fromJSON(const picojson::value&, AV::IO::FFmpeg::Options&);
} // namespace zyl
