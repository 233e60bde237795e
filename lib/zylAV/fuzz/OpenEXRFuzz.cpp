// The OpenEXR reader on the bytes of one file, written to a temporary file since
// the reader opens files by name: the information, then the first and the last
// layer.
#include "FuzzUtil.h"

#include <zylAV/IO/OpenEXR/OpenEXRRead.h>

using namespace zyl::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& fileName = zyl::Fuzz::writeTempFile(data, size, ".exr");
    return zyl::Fuzz::run(
        [&]
        {
            const IO::GetText getText = IO::getTextFunction(nullptr);
            const IO::OpenEXR::Options options;
            zyl::Core::Time::Speed speed;
            const IO::Info info =
                IO::OpenEXR::readInfo(fileName, options, speed, zyl::Core::Frame::Sequence(), getText);
            IO::OpenEXR::readImage(fileName, options, 0, getText);
            if (info.video.size() > 1)
            {
                IO::OpenEXR::readImage(fileName, options, info.video.size() - 1, getText);
            }
        });
}
