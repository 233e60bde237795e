// The FFmpeg movie and audio plugin and its options.
#pragma once

#include <zylAV/IO/IPlugin.h>

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace FFmpeg
            {
                inline const std::string pluginName = "FFmpeg";
                inline const std::set<std::string> fileExtensions = {
                    ".avi", ".dv",  ".gif", ".flv", ".m2v", ".mkv", ".mov", ".mpg", ".mpeg",
                    ".mp3", ".mp4", ".m4v", ".mxf", ".ps",  ".ts",  ".vob", ".wav", ".webp"};

                struct Options
                {
                    size_t threadCount = 4; //!< Set on every video decoder a reader opens.
                };

                //! Reads movies and audio, one reader per file; not a frame-sequence format. Creating it
                //! routes FFmpeg's error messages into the log for the whole process.
                class Plugin : public IPlugin
                {
                protected:
                    Plugin();

                public:
                    ~Plugin() override;

                    static std::shared_ptr<Plugin> create(const std::shared_ptr<Core::Context>&);

                    picojson::value getOptions() const override;
                    void setOptions(const picojson::value&) override;
                    std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&,
                                                const ReadOptions&) const override;

                private:
                    Options _options;
                };
            } // namespace FFmpeg
        }     // namespace IO
    }         // namespace AV

    //! {"ThreadCount": decimal text}.
    picojson::value toJSON(const AV::IO::FFmpeg::Options&);

    //! Without a "ThreadCount" member the options keep their value.
    void fromJSON(const picojson::value&, AV::IO::FFmpeg::Options&);
} // namespace zyl
