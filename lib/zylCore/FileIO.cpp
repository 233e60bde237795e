/*
 * Reads and writes files through POSIX descriptors, with optional byte swapping, and turns system
 * errors into exceptions that name the file. Each FileIO owns one descriptor and tracks its
 * position and size beside it, so end-of-file checks need no system call. Reads and writes go
 * through one loop that finishes partial transfers. Opening for reading, here or through the free
 * functions, shares one routine that refuses anything but regular files. Closing passes through
 * one function where tests can inject a failure.
 */
#include <zylCore/FileIO.h>

#include <zylCore/Core.h>
#include <zylCore/Memory.h>
#include <zylCore/OS.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextWord.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyl::Core::FileSystem
{
namespace
{
// The values index the table in errorText(), so both must keep the same order.
enum class ErrorType
{
    Open,
    Stat,
    MemoryMap,
    Close,
    MemoryUnmap,
    Read,
    ReadMemoryMap,
    Write,
    Seek,
    SeekMemoryMap
};

const char* errorText(ErrorType value)
{
    static const char* data[] = {
        "{0}: Cannot open file.",       "{0}: Cannot stat file.", "{0}: Cannot memory map.",
        "{0}: Cannot close.",           "{0}: Cannot unmap.",     "{0}: Cannot read.",
        "{0}: Cannot read memory map.", "{0}: Cannot write.",     "{0}: Cannot seek.",
        "{0}: Cannot seek memory map."};
    return data[static_cast<size_t>(value)];
}

//! The text of the error, the file name in it, then the system's
//! description of the error number.
std::string getErrorMessage(ErrorType type, const std::string& fileName, int error)
{
    return std::string(String::Format(errorText(type)).arg(fileName)) + " " + OS::getErrorText(error);
}

[[noreturn]] void fail(ErrorType type, const std::string& fileName)
{
    // Taken first, because building the message may itself change errno. Callers must come here
    // straight after the failing call for the same reason.
    const int error = errno;
    throw Error(getErrorMessage(type, fileName, error));
}

// A read that the end of the file stops leaves no error number to describe.
const char* const endOfFileText = "The file ends early.";

// Nor does a file that is there but is no regular file.
const char* const notRegularText = "Not a regular file.";

// Set by tests only; each thread has its own, so that a test fails the closes
// of the writer it calls and of nothing else.
thread_local int closeErrorForTesting = 0;

//! What a close gave, or the failure a test asked for once the file is closed.
int closeResult(int result, int failure)
{
    // Only a successful close is overridden; a real failure keeps its own result and errno.
    if (0 == result && closeErrorForTesting != 0)
    {
        errno = closeErrorForTesting;
        return failure;
    }
    return result;
}

//! Calls read or write until the whole count has gone through: the
//! system may transfer less than asked (a signal, a full disk), and
//! only an error or the end of the file may stop it short.
template <typename F>
void transferAll(F&& call, size_t byteCount, ErrorType type, const std::string& fileName)
{
    size_t done = 0;
    // A write that returns 0 sets no error number, so an older one must not end up in the message.
    errno = 0;
    for (;;)
    {
        const ssize_t r = call(done, byteCount - done);
        if (r < 0)
        {
            // A signal arrived before anything was transferred, so the same range is asked for
            // again.
            if (EINTR == errno)
            {
                continue;
            }
            fail(type, fileName);
        }
        // If 10 bytes are wanted and 4 arrive, the next call starts at offset 4 and asks for 6.
        done += r;
        if (done == byteCount)
        {
            break;
        }
        // Tested after the completion check, so a request for 0 bytes succeeds instead of counting
        // as the end of the file.
        if (0 == r)
        {
            if (ErrorType::Read == type)
            {
                throw getEndOfFileError(fileName);
            }
            fail(type, fileName);
        }
    }
}
} // namespace

// An fd of -1 means closed. The endian setting is the one field that close() leaves alone, so it
// carries over to the next file opened.
struct FileIO::Private
{
    std::string fileName;
    Mode mode = Mode::Read;
    uint64_t pos = 0;
    uint64_t size = 0;
    bool endianConversion = false;
    int fd = -1;
};

FileIO::FileIO() : _p(new Private) {}

FileIO::~FileIO()
{
    close();
}

std::shared_ptr<FileIO> FileIO::create()
{
    return std::shared_ptr<FileIO>(new FileIO);
}

void FileIO::open(const std::string& fileName, Mode mode)
{
    close();

    int flags = O_RDONLY;
    mode_t permissions = 0;
    switch (mode)
    {
    case Mode::Write:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        permissions = 0644;
        break;
    case Mode::ReadWrite:
        // Without O_TRUNC, existing contents are kept, unlike in Write mode.
        flags = O_RDWR | O_CREAT;
        permissions = 0644;
        break;
    case Mode::Append:
        flags = O_WRONLY | O_CREAT | O_APPEND;
        permissions = 0644;
        break;
    default:
        break;
    }
    if (Mode::Read == mode)
    {
        _p->fd = openRead(fileName);
    }
    else
    {
        _p->fd = ::open(fileName.c_str(), flags, permissions);
        if (-1 == _p->fd)
        {
            fail(ErrorType::Open, fileName);
        }
    }

    struct stat info;
    // The descriptor is already stored, so if this throws, the next close() or the destructor
    // releases it.
    if (::fstat(_p->fd, &info) != 0)
    {
        fail(ErrorType::Stat, fileName);
    }
    _p->fileName = fileName;
    _p->mode = mode;
    _p->pos = 0;
    _p->size = info.st_size;
}

void FileIO::openDescriptor(int fd, const std::string& fileName, Mode mode)
{
    // The caller's open may just have failed, and close() could overwrite the errno that explains
    // it.
    const int openError = errno;
    close();

    if (-1 == fd)
    {
        errno = openError;
        fail(ErrorType::Open, fileName);
    }
    // From here on the object owns the descriptor, even if the checks below throw.
    _p->fd = fd;
    struct stat info;
    // The descriptor may have been used already, so tracking starts at its current offset. One
    // that cannot seek, such as a pipe, is refused.
    const off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (::fstat(fd, &info) != 0 || pos < 0)
    {
        fail(ErrorType::Stat, fileName);
    }
    _p->fileName = fileName;
    _p->mode = mode;
    _p->pos = static_cast<uint64_t>(pos);
    _p->size = info.st_size;
}

void FileIO::openTemp()
{
    close();

    const std::string nameTemplate = "XXXXXX";
    std::vector<char> name(nameTemplate.begin(), nameTemplate.end());
    name.push_back(0);
    // mkstemp replaces the X characters in place, hence the writable, zero-terminated copy. The
    // name has no directory, so the file is created in the current one, and close() does not
    // delete it.
    _p->fd = ::mkstemp(name.data());
    if (-1 == _p->fd)
    {
        fail(ErrorType::Open, nameTemplate);
    }

    struct stat info;
    if (::fstat(_p->fd, &info) != 0)
    {
        fail(ErrorType::Stat, nameTemplate);
    }
    _p->fileName = name.data();
    _p->mode = Mode::ReadWrite;
    _p->pos = 0;
    _p->size = info.st_size;
}

// Reports failure through the result and the optional text, not by throwing, so the destructor can
// call it. open() and the destructor ignore the result; a writer that must know its data was
// accepted has to call this itself.
bool FileIO::close(std::string* error)
{
    bool out = true;
    if (_p->fd != -1)
    {
        if (closeResult(::close(_p->fd), -1) != 0)
        {
            const int e = errno;
            if (error)
            {
                *error = getErrorMessage(ErrorType::Close, _p->fileName, e);
            }
            out = false;
        }
    }
    // Reset even after a failed close: the number may already belong to another file, and closing
    // it twice would hit that one.
    _p->fd = -1;
    _p->fileName.clear();
    _p->mode = Mode::Read;
    _p->pos = 0;
    _p->size = 0;
    return out;
}

const std::string& FileIO::getFileName() const
{
    return _p->fileName;
}

FileIO::Mode FileIO::getMode() const
{
    return _p->mode;
}

uint64_t FileIO::getSize() const
{
    return _p->size;
}

uint64_t FileIO::getPos() const
{
    return _p->pos;
}

bool FileIO::isOpen() const
{
    return _p->fd != -1;
}

bool FileIO::isEOF() const
{
    // A closed file counts as ended, so loops over isEOF() stop at once.
    return -1 == _p->fd || 0 == _p->size || _p->pos >= _p->size;
}

void FileIO::read(void* data, size_t size, size_t wordSize)
{
    // The size counts words, not bytes: 3 words of 2 bytes make 6 bytes.
    const size_t byteCount = size * wordSize;
    switch (_p->mode)
    {
    case Mode::Read:
    case Mode::ReadWrite:
    {
        uint8_t* p = static_cast<uint8_t*>(data);
        transferAll([this, p](size_t done, size_t left) { return ::read(_p->fd, p + done, left); }, byteCount,
                    ErrorType::Read, _p->fileName);
        if (_p->endianConversion)
        {
            Memory::endian(data, size, wordSize);
        }
        break;
    }
    default:
        break;
    }
    _p->pos += byteCount;
}

void FileIO::write(const void* data, size_t size, size_t wordSize)
{
    const size_t byteCount = size * wordSize;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> swapped;
    // The caller's data is const, so swapping needs a copy. Single bytes have no order and skip
    // it.
    if (_p->endianConversion && wordSize > 1)
    {
        swapped.resize(byteCount);
        Memory::endian(data, swapped.data(), size, wordSize);
        p = swapped.data();
    }

    transferAll([this, p](size_t done, size_t left) { return ::write(_p->fd, p + done, left); }, byteCount,
                ErrorType::Write, _p->fileName);

    _p->pos += byteCount;
    // Grows only when writing past the end: with size 100, 10 bytes at 40 leave it at 100, while
    // 10 bytes at 95 make it 105.
    _p->size = std::max(_p->size, _p->pos);
}

void FileIO::setPos(uint64_t value)
{
    // O_APPEND sends every write to the end of the file whatever the offset, so in that mode only
    // the tracked position changes.
    if (_p->mode != Mode::Append && -1 == ::lseek(_p->fd, value, SEEK_SET))
    {
        fail(ErrorType::Seek, _p->fileName);
    }
    _p->pos = value;
}

void FileIO::seek(uint64_t value)
{
    // The value is unsigned and relative to the current position, so it moves forward.
    if (_p->mode != Mode::Append && -1 == ::lseek(_p->fd, value, SEEK_CUR))
    {
        fail(ErrorType::Seek, _p->fileName);
    }
    _p->pos += value;
}

bool FileIO::hasEndianConversion() const
{
    return _p->endianConversion;
}

void FileIO::setEndianConversion(bool value)
{
    _p->endianConversion = value;
}

std::string FileIO::readContents(const std::shared_ptr<FileIO>& io)
{
    // Asks for the whole file size, so the position must still be at the start; otherwise the read
    // hits the end and throws. An empty file gives an empty string.
    std::string out(io->getSize(), 0);
    io->read(&out[0], out.size());
    return out;
}

void FileIO::readWord(const std::shared_ptr<FileIO>& io, char* out, size_t bufferSize)
{
    ZYL_ASSERT(bufferSize);
    readTextWord(
        [&io]
        {
            char c = 0;
            // Throws at the end of the file, so the lambda does not return a 0 there.
            io->read(&c, 1);
            return c;
        },
        out, bufferSize);
}

void FileIO::readLine(const std::shared_ptr<FileIO>& io, char* out, size_t bufferSize)
{
    ZYL_ASSERT(bufferSize);
    size_t count = 0;
    // One byte is kept for the terminator. A longer line stops here, and the next call continues
    // with the rest of it.
    while (!io->isEOF() && count < bufferSize - 1)
    {
        char c = 0;
        io->read(&c, 1);
        if ('\n' == c || '\r' == c)
        {
            break;
        }
        out[count++] = c;
    }
    out[count] = 0;
}

std::vector<std::string> FileIO::readLines(const std::string& fileName)
{
    std::vector<std::string> out;
    auto io = create();
    io->open(fileName, Mode::Read);
    // The buffer holds 254 characters and the terminator, so a line of 600 comes out as pieces of
    // 254, 254 and 92. A line end at the very end of the file adds no empty string.
    while (!io->isEOF())
    {
        char buffer[255];
        readLine(io, buffer, sizeof(buffer));
        out.push_back(buffer);
    }
    return out;
}

void FileIO::writeLines(const std::string& fileName, const std::vector<std::string>& lines)
{
    auto io = create();
    // Replaces existing contents. The file is closed when io goes out of scope.
    io->open(fileName, Mode::Write);
    for (const auto& line : lines)
    {
        io->write(line.data(), line.size());
        const char lineEnd = '\n';
        io->write(&lineEnd, 1);
    }
}

namespace
{
enum class ReadOpen
{
    Opened,
    Failed,     //!< errno tells why
    NotRegular, //!< A FIFO, a socket, a device or a directory
};

// Sets fd to an open descriptor only for Opened and to -1 otherwise. The failed step is passed
// back so that openRead() can word its message.
ReadOpen openReadDescriptor(const char* fileName, int& fd, ErrorType& failed)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer, which may never come.
    do
    {
        // O_CLOEXEC keeps the descriptor from leaking into programs started later.
        fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (-1 == fd && EINTR == errno);
    failed = ErrorType::Open;
    if (-1 == fd)
    {
        return ReadOpen::Failed;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
    {
        // Saved across the close, which may change errno, since callers read it to learn why fstat
        // failed.
        const int error = errno;
        ::close(fd);
        fd = -1;
        errno = error;
        failed = ErrorType::Stat;
        return ReadOpen::Failed;
    }
    if (!S_ISREG(info.st_mode))
    {
        ::close(fd);
        fd = -1;
        return ReadOpen::NotRegular;
    }
    // The reads of a regular file wait on no other process; they go on as a plain open's would.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
    {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return ReadOpen::Opened;
}
} // namespace

int openRead(const std::string& fileName)
{
    int fd = -1;
    ErrorType failed = ErrorType::Open;
    switch (openReadDescriptor(fileName.c_str(), fd, failed))
    {
    case ReadOpen::Failed:
        // Does not return, so no break is needed.
        fail(failed, fileName);
    case ReadOpen::NotRegular:
        throw Error(std::string(String::Format(errorText(ErrorType::Open)).arg(fileName)) + " " +
                    notRegularText);
    default:
        break;
    }
    // The caller now owns the descriptor and must close it.
    return fd;
}

FILE* fopen(const char* fileName, const char* mode)
{
    const std::string m = mode;
    // Only these two modes get the regular-file check; others go straight to the C library.
    if (m != "r" && m != "rb")
    {
        return ::fopen(fileName, mode);
    }
    int fd = -1;
    ErrorType failed = ErrorType::Open;
    switch (openReadDescriptor(fileName, fd, failed))
    {
    case ReadOpen::Failed:
        return nullptr;
    case ReadOpen::NotRegular:
        // Nothing failed in the system, so an error number is supplied for callers that look at
        // errno after a null result.
        errno = EINVAL;
        return nullptr;
    default:
        break;
    }
    // On success the stream owns the descriptor and fclose() releases it; on failure it is still
    // ours to close.
    FILE* out = ::fdopen(fd, mode);
    if (!out)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return out;
}

int fclose(FILE* file)
{
    return closeResult(::fclose(file), EOF);
}

int closeDescriptor(int fd)
{
    return closeResult(::close(fd), -1);
}

Error getEndOfFileError(const std::string& fileName)
{
    // Used by transferAll() too, so code that reads by other means can report an early end in the
    // same words.
    return Error(std::string(String::Format(errorText(ErrorType::Read)).arg(fileName)) + " " + endOfFileText);
}

void setCloseErrorForTesting(int error)
{
    // Stays in force for this thread's later closes until set back to 0.
    closeErrorForTesting = error;
}
} // namespace zyl::Core::FileSystem
