// The Cineon reader on the bytes of one file: the header, then the pixels.
#include "FuzzUtil.h"

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/IO.h>
#include <zylAV/IO/RawImage.h>

#include <zylAV/Image/Image.h>

using namespace zyl::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zyl::Fuzz::run(
        [=]
        {
            IO::MemorySource source(data, size, "fuzz.cin");
            IO::Info info;
            IO::Cineon::ColorProfile colorProfile = IO::Cineon::ColorProfile::FilmPrint;
            IO::Cineon::read(source, info, colorProfile, nullptr);
            IO::readRawImage(source, info);
        });
}
