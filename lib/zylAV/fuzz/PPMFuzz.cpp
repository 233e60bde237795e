// The PPM reader on the bytes of one file: the header, then the samples.
#include "FuzzUtil.h"

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/PPM/PPMRead.h>

#include <zylAV/Image/Image.h>

using namespace zyl::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zyl::Fuzz::run(
        [=]
        {
            IO::MemorySource source(data, size, "fuzz.ppm");
            IO::PPM::Data ppmData = IO::PPM::Data::Binary;
            uint16_t maxValue = 0;
            const IO::Info info = IO::PPM::readHeader(source, ppmData, maxValue, nullptr);
            IO::PPM::readImage(source, info, ppmData, maxValue, nullptr);
        });
}
