// The RLA reader on the bytes of one file: the header, then the pixels.
#include "FuzzUtil.h"

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/RLA/RLARead.h>

#include <zylAV/Image/Image.h>

using namespace zyl::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zyl::Fuzz::run(
        [=]
        {
            IO::MemorySource source(data, size, "fuzz.rla");
            IO::RLA::Storage storage;
            const IO::Info info = IO::RLA::readHeader(source, storage, nullptr);
            IO::RLA::readImage(source, info, storage, nullptr);
        });
}
