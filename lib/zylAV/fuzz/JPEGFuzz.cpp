// The JPEG reader on the bytes of one file, written to a temporary file since
// libjpeg reads through a C file stream: the information, then the image.
#include "FuzzUtil.h"

#include <zylAV/IO/JPEG/JPEGRead.h>

using namespace zyl::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& fileName = zyl::Fuzz::writeTempFile(data, size, ".jpg");
    return zyl::Fuzz::run(
        [&]
        {
            const IO::GetText getText = IO::getTextFunction(nullptr);
            Tags tags;
            IO::JPEG::readInfo(fileName, tags, getText);
            std::vector<std::string> warnings;
            IO::JPEG::readImage(fileName, getText, warnings);
        });
}
