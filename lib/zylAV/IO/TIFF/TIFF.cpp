/*
 * Gives the TIFF plugin its name, extensions, option converters, reader and writer, and turns its
 * one option, the compression, into JSON and back.
 */
#include <zylAV/IO/TIFF/TIFF.h>

#include <zylAV/IO/TIFF/TIFFRead.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include <zylAV/IO/OptionsJSON.h>

#include <tiffio.h>

namespace zyl
{
namespace AV::IO::TIFF
{
void Plugin::_init(const std::shared_ptr<Core::Context>& context)
{
    _initPlugin(pluginName, "plugin_tiff_io", fileExtensions, context, toJSON, fromJSON);
    _initIO<Read, Write>();
    // The library would print to the terminal; failures reach users through our errors.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}
} // namespace AV::IO::TIFF

// The labels follow the order of the enumerators, so a new compression needs its label at the same
// place.
ZYL_ENUM_IMPLEMENT(AV::IO::TIFF::Compression, "tiff_compression_none", "tiff_compression_rle",
                   "tiff_compression_lzw");

picojson::value toJSON(const AV::IO::TIFF::Options& value)
{
    return picojson::value(picojson::object{{"Compression", AV::IO::OptionsJSON::label(value.compression)}});
}

void fromJSON(const picojson::value& value, AV::IO::TIFF::Options& out)
{
    // The key must match the one toJSON writes, or a saved compression would not be read back.
    AV::IO::OptionsJSON::readMembers(value,
                                     {{"Compression", AV::IO::OptionsJSON::labelInto(out.compression)}});
}
} // namespace zyl
