// The DPX writer.
#pragma once

#include <zylAV/IO/DPX/DPX.h>

#include <zylAV/IO/Cineon/CineonWrite.h>

namespace zyl::AV::IO::DPX
{
//! Writes one complete DPX file, header and pixels, from an image of
//! the type and layout that the writer asks for.
void writeImage(const std::shared_ptr<Core::FileSystem::FileIO>&, const Image::Image&, const Options&,
                Cineon::ColorProfile);

//! One 32-bit word per pixel, in the byte order of the options.
Image::Layout getWriteLayout(const Options&);

//! Opens the named file and writes it with the colour profile of the
//! writer's options.
void writeFile(const WriteFile& target, const Image::Image&, const Options&, const WriteContext&,
               std::vector<std::string>& warnings);

//! Writes DPX files: RGB_U10, packed in one word per pixel.
using Write = FileWrite<Options, pluginName, Cineon::getWriteType, writeFile, getWriteLayout>;
} // namespace zyl::AV::IO::DPX
