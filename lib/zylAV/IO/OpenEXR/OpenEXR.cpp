/*
 * Joins the OpenEXR reader and writer into one plugin and converts its options to and from JSON.
 * The thread count among the options also sizes the library's global pool, so both _init and
 * setOptions pass it on, and the latest call decides for the whole process.
 */
#include <zylAV/IO/OpenEXR/OpenEXR.h>

#include <zylAV/IO/OpenEXR/OpenEXRRead.h>
#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>
#include <zylAV/IO/OptionsJSON.h>

#include <zylCore/JSON.h>

#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>

#include <limits>

namespace zyl
{
namespace AV::IO::OpenEXR
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    // With the default of 4 threads and an image of 10 chunks, readChunks takes min(4, 9) = 4
    // helpers beside the calling thread; with 0 threads the caller decodes alone.
    Imf::setGlobalThreadCount(static_cast<int>(_options.threadCount));
    _initPlugin(pluginName, "plugin_openexr_io", fileExtensions, context, toJSON, fromJSON);
    _initIO<Read, Write>();
}

void Plugin::setOptions(const picojson::value& value)
{
    // The base class has to take in the JSON first, or the pool would get the previous count; if
    // it throws, the pool keeps its size.
    FormatPlugin::setOptions(value);
    Imf::setGlobalThreadCount(static_cast<int>(_copyOptions().threadCount));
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
    return picojson::value(picojson::object{{"ThreadCount", toJSON(value.threadCount)},
                                            {"Channels", AV::IO::OptionsJSON::label(value.channels)},
                                            {"Compression", AV::IO::OptionsJSON::label(value.compression)},
                                            {"DWACompressionLevel", toJSON(value.dwaCompressionLevel)}});
}

void fromJSON(const picojson::value& value, AV::IO::OpenEXR::Options& out)
{
    // Key order, not the order of this list, decides what is applied: an error in Compression
    // leaves Channels already changed but ThreadCount as it was.
    AV::IO::OptionsJSON::readMembers(
        value, {{"ThreadCount", AV::IO::OptionsJSON::valueInto(out.threadCount)},
                {"Channels", AV::IO::OptionsJSON::labelInto(out.channels)},
                {"Compression", AV::IO::OptionsJSON::labelInto(out.compression)},
                // The compressor takes any float, and an infinite,
                // undefined or negative level quantises the picture away.
                {"DWACompressionLevel", AV::IO::OptionsJSON::numberInto(out.dwaCompressionLevel, 0.F,
                                                                        std::numeric_limits<float>::max())}});
}
} // namespace zyl
