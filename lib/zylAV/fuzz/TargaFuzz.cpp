// The Targa reader on the bytes of one file: the header, then the pixels.
#include "FuzzUtil.h"

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/Targa/TargaRead.h>

#include <zylAV/Image/Image.h>

using namespace zyl::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zyl::Fuzz::run(
        [=]
        {
            IO::MemorySource source(data, size, "fuzz.tga");
            IO::Targa::Storage storage;
            const IO::Info info = IO::Targa::readHeader(source, storage, nullptr);
            IO::Targa::readImage(source, info, storage, nullptr);
        });
}
