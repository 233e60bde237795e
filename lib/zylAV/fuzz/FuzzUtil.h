// What the fuzz targets of the file readers share.
#pragma once

#include <zylAV/IO/ByteSource.h>
#include <zylAV/IO/Cineon/CineonHeader.h>
#include <zylAV/IO/IO.h>
#include <zylAV/IO/RawImage.h>

#include <zylAV/Image/Image.h>

#include <zylCore/tests/main/RemoveAtExit.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <fcntl.h>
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
//! fuzzing jobs never share one: made exclusively with a random part (no file
//! that another user made under the name of this process is used), and removed
//! when the process ends, at exit or on SIGINT, SIGTERM or SIGHUP.
inline const std::string& writeTempFile(const uint8_t* data, size_t size, const std::string& extension)
{
    static int fd = -1;
    static const std::string fileName = [&extension]
    {
        const char* dir = std::getenv("TMPDIR");
        std::string out = std::string(dir && dir[0] ? dir : "/tmp") + "/zyl_fuzz_" +
                          std::to_string(getpid()) + "_XXXXXX" + extension;
        fd = ::mkostemps(out.data(), static_cast<int>(extension.size()), O_CLOEXEC);
        if (-1 == fd)
        {
            std::perror(out.c_str());
            std::abort();
        }
        zyl::Test::removeAtExit(out);
        return out;
    }();
    // Through the descriptor: the name is only for the reader.
    bool written = 0 == ::ftruncate(fd, 0);
    for (size_t offset = 0; written && offset < size;)
    {
        const ssize_t n = ::pwrite(fd, data + offset, size - offset, static_cast<off_t>(offset));
        if (n < 0 && EINTR == errno)
        {
            continue;
        }
        written = n > 0;
        offset += written ? static_cast<size_t>(n) : 0;
    }
    if (!written)
    {
        std::perror(fileName.c_str());
        std::abort();
    }
    return fileName;
}
} // namespace zyl::Fuzz
