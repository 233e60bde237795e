#include <zylAV/IO/WriteFile.h>

#include <zylCore/FileIO.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace zyl::AV::IO
{
namespace
{
//! A stream over a descriptor that keeps the system's reason when a write, a seek
//! or the close fails: the format libraries say only that a write failed (or blame
//! the disk whatever the cause), and their own calls may change errno before they
//! report.
struct Recorder
{
    int fd = -1;
    std::shared_ptr<std::atomic<int>> error;

    void record(int value)
    {
        int none = 0;
        error->compare_exchange_strong(none, value);
    }

    static ssize_t read(void* cookie, char* data, size_t size)
    {
        auto& self = *static_cast<Recorder*>(cookie);
        for (;;)
        {
            const ssize_t out = ::read(self.fd, data, size);
            if (out >= 0 || errno != EINTR)
                return out;
        }
    }

    static ssize_t write(void* cookie, const char* data, size_t size)
    {
        auto& self = *static_cast<Recorder*>(cookie);
        size_t done = 0;
        while (done < size)
        {
            const ssize_t written = ::write(self.fd, data + done, size - done);
            if (written < 0 && EINTR == errno)
                continue;
            if (written <= 0)
            {
                self.record(written < 0 ? errno : EIO);
                // What the system took counts; stdio then reports the rest as failed.
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            }
            done += static_cast<size_t>(written);
        }
        return static_cast<ssize_t>(done);
    }

    static int seek(void* cookie, off64_t* offset, int whence)
    {
        auto& self = *static_cast<Recorder*>(cookie);
        const off64_t out = ::lseek64(self.fd, *offset, whence);
        if (-1 == out)
        {
            self.record(errno);
            return -1;
        }
        *offset = out;
        return 0;
    }

    static int close(void* cookie)
    {
        auto* self = static_cast<Recorder*>(cookie);
        // The file system may tell only at a close that it could not store the bytes.
        const int out = Core::FileSystem::closeDescriptor(self->fd);
        if (out != 0)
            self->record(errno);
        delete self;
        return out;
    }
};

FILE* openRecorded(int fd, const char* mode, const std::shared_ptr<std::atomic<int>>& error)
{
    auto* recorder = new Recorder{fd, error};
    const cookie_io_functions_t functions = {Recorder::read, Recorder::write, Recorder::seek,
                                             Recorder::close};
    FILE* out = ::fopencookie(recorder, mode, functions);
    if (!out)
    {
        ::close(fd);
        delete recorder;
    }
    return out;
}

} // namespace

WriteFile::WriteFile(const std::string& fileName) : _name(fileName) {}

WriteFile::WriteFile(const char* fileName) : _name(fileName) {}

WriteFile::WriteFile(const std::string& fileName, int fd, const std::shared_ptr<std::atomic<int>>& error)
    : _name(fileName), _fd(fd), _error(error)
{
}

const std::string& WriteFile::getName() const
{
    return _name;
}

// A descriptor of its own for the file, emptied and at its start, as an open by
// name for writing leaves a file; -1 (errno set) when none can be had.
int WriteFile::_getDescriptor() const
{
    const int fd = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
    if (fd != -1 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0))
    {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

FILE* WriteFile::openStream(const char* mode) const
{
    if (-1 == _fd)
        return Core::FileSystem::fopen(_name.c_str(), mode);
    const int fd = _getDescriptor();
    return fd != -1 ? openRecorded(fd, mode, _error) : nullptr;
}

std::shared_ptr<Core::FileSystem::FileIO> WriteFile::openFile() const
{
    auto out = Core::FileSystem::FileIO::create();
    if (-1 == _fd)
        out->open(_name, Core::FileSystem::FileIO::Mode::Write);
    else
        out->openDescriptor(_getDescriptor(), _name, Core::FileSystem::FileIO::Mode::Write);
    return out;
}
} // namespace zyl::AV::IO
