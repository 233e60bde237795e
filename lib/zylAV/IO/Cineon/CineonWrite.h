// The Cineon writer.
#pragma once

#include <zylAV/IO/Cineon/Cineon.h>

#include <zylAV/IO/FileWrite.h>

namespace zyl::AV::IO::Cineon
{
enum class ColorProfile;

//! Writes one complete Cineon file, header and pixels, from an image
//! of the type and layout that the writer asks for.
void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>&, const Image::Image&, ColorProfile);

//! RGB_U10 for every type: the Cineon and DPX writers store nothing else.
Image::Type getWriteType(Image::Type);

//! The colour profile that the writer's colour space asks for: Raw
//! without one, FilmPrint with one.
ColorProfile getColorProfile(const WriteOptions&);

//! One 32-bit word per pixel, big-endian.
Image::Layout getWriteLayout(const NoOptions&);

//! Opens the named file and writes it with the colour profile of the
//! writer's options.
void writeFile(const WriteFile& target, const Image::Image&, const NoOptions&, const WriteContext&,
               std::vector<std::string>& warnings);

//! Writes Cineon files: RGB_U10 in big-endian words.
using Write = FileWrite<NoOptions, pluginName, getWriteType, writeFile, getWriteLayout>;
} // namespace zyl::AV::IO::Cineon
