// The PNG reader on the bytes of one file, written to a temporary file since
// libpng reads through a C file stream: the information, then the image.
#include "FuzzUtil.h"

#include <zylAV/IO/PNG/PNGRead.h>

using namespace zyl::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& fileName = zyl::Fuzz::writeTempFile(data, size, ".png");
    return zyl::Fuzz::run(
        [&]
        {
            const IO::GetText getText = IO::getTextFunction(nullptr);
            IO::PNG::readInfo(fileName, getText);
            std::vector<std::string> warnings;
            IO::PNG::readImage(fileName, getText, warnings);
        });
}
