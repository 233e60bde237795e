// What the fuzz targets of the file readers share.
#pragma once

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/IO.h>
#include <zylAV/IO/RawImage.h>

#include <zylAV/Image/Image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <unistd.h>

namespace zyl::Fuzz
{
//! Runs one input through a reader. The exceptions a reader throws on a bad
//! file are its answer, which the I/O system logs; anything else (a crash,
//! an assertion, a sanitizer report, a leak) is a fault that the fuzzer reports.
template <typename F> int run(F&& f)
{
    try
    {
        f();
    }
    catch (const std::exception&)
    {
    }
    return 0;
}

//! A reader of the Cineon kind on the bytes of one file: the header that
//! readHeader reads, then the pixels after it.
template <typename Header>
int runHeaderRead(const uint8_t* data, size_t size, const char* fileName,
                  AV::IO::Cineon::SourceHeaderFunction<Header> readHeader)
{
    return run(
        [=]
        {
            AV::IO::MemorySource source(data, size, fileName);
            AV::IO::Info info;
            AV::IO::Cineon::ColorProfile colorProfile = AV::IO::Cineon::ColorProfile::FilmPrint;
            readHeader(source, info, colorProfile, nullptr, nullptr);
            AV::IO::readRawImage(source, info);
        });
}

//! For readers that open a file by name: the path of a file that holds the
//! bytes. One file per process, rewritten for every input, so that parallel
//! fuzzing jobs never share one; it is removed when the process ends.
inline const std::string& writeTempFile(const uint8_t* data, size_t size, const std::string& extension)
{
    static const std::string fileName = [&extension]
    {
        const char* dir = std::getenv("TMPDIR");
        const std::string out =
            std::string(dir && dir[0] ? dir : "/tmp") + "/zyl_fuzz_" + std::to_string(getpid()) + extension;
        static std::string removeAtExit;
        removeAtExit = out;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        return out;
    }();
    FILE* f = std::fopen(fileName.c_str(), "wb");
    if (!f)
    {
        std::perror(fileName.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, size, 1, f) != 1)
    {
        std::perror(fileName.c_str());
        std::abort();
    }
    std::fclose(f);
    return fileName;
}
} // namespace zyl::Fuzz
