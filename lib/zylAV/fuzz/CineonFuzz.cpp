// The Cineon reader on the bytes of one file: the header, then the pixels.
#include "FuzzUtil.h"

#include <zylAV/IO/Cineon/CineonHeader.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return zyl::Fuzz::runHeaderRead(data, size, "fuzz.cin", zyl::AV::IO::Cineon::read);
}
