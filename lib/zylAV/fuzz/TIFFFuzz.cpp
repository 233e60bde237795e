// The TIFF reader on the bytes of one file, written to a temporary file since
// libtiff opens files by name: the information, then the image.
#include "FuzzUtil.h"

#include <zylAV/IO/TIFF/TIFFRead.h>

using namespace zyl::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& fileName = zyl::Fuzz::writeTempFile(data, size, ".tif");
    return zyl::Fuzz::run(
        [&]
        {
            const IO::GetText getText = IO::getTextFunction(nullptr);
            Tags tags;
            IO::TIFF::readInfo(fileName, tags, getText);
            IO::TIFF::readImage(fileName, getText);
        });
}
