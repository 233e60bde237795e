// The JPEG plugin and its options.
#pragma once

#include <zylAV/IO/IPlugin.h>

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
namespace AV::IO::JPEG
{
inline const std::string pluginName = "JPEG";
inline const std::set<std::string> fileExtensions = {".jpeg", ".jpg", ".jfif"};

struct Options
{
    int quality = 90; //!< Handed to the library when writing.
};

//! Reads and writes; writers copy the options when they are made.
class Plugin : public ISequencePlugin
{
protected:
    Plugin();

public:
    ~Plugin() override;

    static std::shared_ptr<Plugin> create(const std::shared_ptr<Core::Context>&);

    picojson::value getOptions() const override;
    void setOptions(const picojson::value&) override;
    std::shared_ptr<IRead> read(const Core::FileSystem::FileInfo&, const ReadOptions&) const override;
    std::shared_ptr<IWrite> write(const Core::FileSystem::FileInfo&, const Info&,
                                  const WriteOptions&) const override;

private:
    Options _options;
};
} // namespace AV::IO::JPEG

//! {"Quality": decimal text}.
picojson::value toJSON(const AV::IO::JPEG::Options&);

//! The quality is read as a stream reads an int: text without a number gives 0, one out of range
//! the nearest limit. Without a "Quality" member the options keep their value.
void fromJSON(const picojson::value&, AV::IO::JPEG::Options&);
} // namespace zyl
