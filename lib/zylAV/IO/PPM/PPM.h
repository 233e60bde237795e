// The NetPBM plugin (grey and pixel maps, P2, P3, P5 and P6) and its options.
#pragma once

#include <zylAV/IO/IPlugin.h>

#include <zylCore/Enum.h>

#include <set>
#include <string>

namespace zyl
{
namespace AV::IO::PPM
{
inline const std::string pluginName = "PPM";
inline const std::set<std::string> fileExtensions = {".ppm"};

//! How the writer stores samples: as decimal text or as bytes.
enum class Data
{
    ASCII,
    Binary,

    Count,
    First = ASCII
};

struct Options
{
    Data data = Data::Binary;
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
} // namespace AV::IO::PPM

ZYL_ENUM_DECLARE(AV::IO::PPM::Data);

//! {"Data": label}.
picojson::value toJSON(const AV::IO::PPM::Options&);

//! Without a "Data" member the options keep their value.
void fromJSON(const picojson::value&, AV::IO::PPM::Options&);
} // namespace zyl
