#include <zylAV/IO/TIFF/TIFFBufferedRead.h>

#include <zylCore/FileIO.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace zyl::AV::IO::TIFF
{
namespace
{
//! Large enough that a strip of a row or two costs a system call in a few dozen, small enough
//! to stay in a core's cache and below the size at which malloc maps memory of its own, and to
//! cost little when the library reads the header and the directory at two ends of the file.
constexpr size_t windowSize = 64 * 1024;

struct BufferedFile
{
    explicit BufferedFile(int fd) : fd(fd) {}
    ~BufferedFile()
    {
        if (fd != -1)
            ::close(fd);
    }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    //! The count of bytes read at the offset, short only at the end of the file; -1 on error.
    ssize_t readAt(void* data, size_t size, uint64_t offset) const
    {
        auto p = static_cast<uint8_t*>(data);
        size_t done = 0;
        while (done < size)
        {
            const ssize_t r = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
            if (r < 0 && EINTR == errno)
                continue;
            if (r < 0)
                return -1;
            if (0 == r)
                break;
            done += static_cast<size_t>(r);
        }
        return static_cast<ssize_t>(done);
    }

    int fd = -1;
    uint64_t size = 0;
    uint64_t pos = 0;
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
    size_t windowCount = 0;
};

tmsize_t readProc(thandle_t handle, void* data, tmsize_t size)
{
    auto& file = *static_cast<BufferedFile*>(handle);
    auto out = static_cast<uint8_t*>(data);
    size_t left = size > 0 ? static_cast<size_t>(size) : 0;
    size_t done = 0;
    while (left > 0)
    {
        if (file.pos >= file.windowStart && file.pos - file.windowStart < file.windowCount)
        {
            const size_t offset = static_cast<size_t>(file.pos - file.windowStart);
            const size_t count = std::min(left, file.windowCount - offset);
            memcpy(out + done, file.window.data() + offset, count);
            done += count;
            left -= count;
            file.pos += count;
            continue;
        }
        if (left >= windowSize)
        {
            // A large strip goes straight to the library's buffer, without a copy.
            const ssize_t r = file.readAt(out + done, left, file.pos);
            if (r < 0)
                return done > 0 ? static_cast<tmsize_t>(done) : -1;
            done += static_cast<size_t>(r);
            file.pos += static_cast<uint64_t>(r);
            break;
        }
        const ssize_t r = file.readAt(file.window.data(), windowSize, file.pos);
        if (r <= 0)
        {
            file.windowCount = 0;
            if (r < 0 && 0 == done)
                return -1;
            break;
        }
        file.windowStart = file.pos;
        file.windowCount = static_cast<size_t>(r);
    }
    return static_cast<tmsize_t>(done);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto& file = *static_cast<BufferedFile*>(handle);
    uint64_t base = 0;
    switch (whence)
    {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = file.pos;
        break;
    case SEEK_END:
        base = file.size;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    // The library passes negative moves as their two's complement.
    file.pos = base + offset;
    return file.pos;
}

int closeProc(thandle_t handle)
{
    delete static_cast<BufferedFile*>(handle);
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    return static_cast<BufferedFile*>(handle)->size;
}

int mapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}
} // namespace

::TIFF* openBufferedRead(const std::string& fileName)
{
    int fd = -1;
    try
    {
        // As every reader opens its files: never waiting on a FIFO or a device.
        fd = Core::FileSystem::openRead(fileName);
    }
    catch (const Core::FileSystem::Error&)
    {
        return nullptr;
    }
    auto file = std::make_unique<BufferedFile>(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return nullptr;
    file->size = static_cast<uint64_t>(info.st_size);
    file->window.resize(windowSize);
    // On failure the library does not call the close procedure: the file is still ours.
    ::TIFF* tiff = TIFFClientOpen(fileName.c_str(), "rm", file.get(), readProc, writeProc, seekProc,
                                  closeProc, sizeProc, mapProc, unmapProc);
    if (tiff)
        file.release();
    return tiff;
}
} // namespace zyl::AV::IO::TIFF
