#include <zylAV/IO/FileReplace.h>
#include <zylAV/IO/TemporaryFiles.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyl::AV::IO
{
namespace
{
//! An open descriptor, closed on every way out.
struct Descriptor
{
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor()
    {
        if (fd != -1)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd = -1;
};

std::string getFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return std::string::npos == slash ? std::string() : path.substr(0, slash + 1);
}

// As many links as the system itself follows in one path.
const int linkCountMax = 40;

// Whether the system would follow the link for an open, were it protecting
// links (fs.protected_symlinks): in a sticky folder that everyone may write,
// another user may plant a link to a file or folder that only the process
// reaches, so only the process's own links and those of the folder's owner are
// followed there. Checked whether the system protects links or not, as the chain
// is followed here and not by the system.
bool mayFollow(const std::string& link, const struct stat& info)
{
    const std::string folder = getFolder(link);
    struct stat folderInfo;
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0)
        return false;
    const bool shared = (folderInfo.st_mode & S_ISVTX) && (folderInfo.st_mode & S_IWOTH);
    return !shared || info.st_uid == ::geteuid() || info.st_uid == folderInfo.st_uid;
}

// The file that the name stands for: at the end of a chain of symbolic links,
// the name that the last one holds, read as the system reads it (relative to
// the link's own folder), whether that file exists or not; so the rename
// replaces that file and the links stay. False for a loop or an unreadable link,
// and for a link that is not followed, which is then named in refused.
bool getTargetPath(const std::string& fileName, std::string& out, std::string& refused)
{
    std::string path = fileName;
    for (int i = 0; i <= linkCountMax; ++i)
    {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        {
            out = path;
            return true;
        }
        if (!mayFollow(path, info))
        {
            refused = path;
            return false;
        }
        // The system keeps no longer link.
        char text[PATH_MAX];
        const ssize_t size = ::readlink(path.c_str(), text, sizeof(text));
        if (size <= 0 || static_cast<size_t>(size) >= sizeof(text))
            return false;
        const std::string target(text, static_cast<size_t>(size));
        path = '/' == target[0] ? target : getFolder(path) + target;
    }
    return false;
}

// A name that reaches the open file itself, whatever takes its name in the
// folder meanwhile: the libraries that write the formats open files by name
// only. Where the system offers no such names, the file's own.
std::string getDescriptorPath(int fd, const std::string& fileName)
{
    const std::string out = "/proc/self/fd/" + std::to_string(fd);
    struct stat byName;
    struct stat opened;
    if (0 == ::stat(out.c_str(), &byName) && 0 == ::fstat(fd, &opened) && byName.st_dev == opened.st_dev &&
        byName.st_ino == opened.st_ino)
        return out;
    return fileName;
}

// The permissions while the bytes go in: the file's own, and the owner may read
// and write, as the libraries open the file again by name; the owner may give
// itself those rights anyway, and no one else gets any beyond the file's own.
// The setgid bit is there from the start, as the system keeps it only on a file
// of a group of the process's: so the process learns before the first byte
// whether the new file can be what the old one was. The setuid bit waits for the
// last byte, where the file's own permissions come back.
mode_t getWritingMode(const struct stat& replaced)
{
    return (replaced.st_mode & (0777 | S_ISGID)) | S_IRUSR | S_IWUSR;
}

// What writing into the file in place keeps: its owner and group, as far as the
// process may give them (only root gives a file away; a process may give its own
// file to a group of its own), and its permissions. Owner and group first: a
// change of owner may clear permission bits.
void keepAttributes(int fd, const struct stat& replaced)
{
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
    {
        const int groupKept = ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
        static_cast<void>(groupKept);
    }
    const int modeKept = ::fchmod(fd, getWritingMode(replaced));
    static_cast<void>(modeKept);
}

// Whether the open file has the replaced file's owner, group and the given
// permissions. The system may refuse them without an error: a group the process
// is not in, or the setgid bit on a file of such a group.
bool hasAttributes(int fd, const struct stat& replaced, mode_t mode)
{
    struct stat info;
    return 0 == ::fstat(fd, &info) && info.st_uid == replaced.st_uid && info.st_gid == replaced.st_gid &&
           (info.st_mode & 07777) == mode;
}

struct TempFile
{
    std::string fileName;
    Descriptor descriptor;
    // Why it could not be made.
    int error = 0;
    // Removed by a program that must end at once.
    TemporaryFile held;
};

// Beside the file, so that the rename stays within one file system; hidden, so
// that listings of the folder's sequences pass it by; unique among the tasks of
// this process and among processes. Made here, exclusively, so that nothing
// else stands under its name, and given the replaced file's owner, group and
// permissions before anything is written: no one whom the file keeps out can
// open it meanwhile. A new file gets what the process's umask leaves of 0666.
void createTempFile(const std::string& path, const struct stat* replaced, TempFile& out)
{
    static std::atomic<uint64_t> counter(0);
    const std::string folder = getFolder(path);
    // Room for the rest within the 255 bytes a name may have.
    const std::string base = path.substr(folder.size()).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string fileName =
            folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              replaced ? 0600 : 0666);
        if (fd != -1)
        {
            out.fileName = fileName;
            out.descriptor.fd = fd;
            out.held.set(fileName);
            if (replaced)
                keepAttributes(fd, *replaced);
            return;
        }
        out.error = errno;
        if (out.error != EEXIST)
            break;
    }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t i = text.find(from); i != std::string::npos; i = text.find(from, i + to.size()))
        text.replace(i, from.size(), to);
    return text;
}

// Errors that write throws as Core::FileSystem::Error name the file, not the
// name it was handed.
void writeThrough(int fd, const std::string& name, const std::string& fileName,
                  const std::function<void(const std::string&)>& write)
{
    const std::string path = getDescriptorPath(fd, name);
    try
    {
        write(path);
    }
    catch (const Core::FileSystem::Error& e)
    {
        throw Core::FileSystem::Error(replaceAll(replaceAll(e.what(), path, fileName), name, fileName));
    }
}

// Where the process may write the file but not make a file beside it (a folder
// it may not write), the bytes go into the file itself, as they went before files
// were replaced: the file keeps its owner and permissions, and a write that fails
// may leave it cut short.
void writeInPlace(const std::string& fileName, const std::string& path, const GetText& getText,
                  const std::function<void(const std::string&)>& write)
{
    Descriptor file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (-1 == file.fd)
        throw getError(fileName, "error_file_open", errno, getText);
    writeThrough(file.fd, path, fileName, write);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && EINTR == errno)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Where the process may write the file but not put another in its place (another
// user's file in a sticky folder), the complete bytes of the temporary file go
// into the file itself; it keeps its owner and permissions, and a copy that fails
// may leave it cut short. Opened without creating: sticky folders may refuse to
// create what is there already for a file of another user, even one the process
// may write.
void copyInPlace(int from, const std::string& fileName, const std::string& path, const GetText& getText)
{
    Descriptor to(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (-1 == to.fd)
        throw getError(fileName, "error_file_open", errno, getText);
    std::vector<char> buffer(1 << 16);
    for (off_t offset = 0;;)
    {
        const ssize_t size = ::pread(from, buffer.data(), buffer.size(), offset);
        if (size < 0 && EINTR == errno)
            continue;
        if (0 == size)
            break;
        if (size < 0 || !writeAll(to.fd, buffer.data(), static_cast<size_t>(size)))
            throw getError(fileName, "error_file_write", errno, getText);
        offset += size;
    }
    const int closed = ::close(to.fd);
    to.fd = -1;
    if (closed != 0)
        throw getError(fileName, "error_file_write", errno, getText);
}

bool isPermissionError(int error)
{
    return EACCES == error || EPERM == error;
}
} // namespace

void replaceFile(const std::string& fileName, const GetText& getText,
                 const std::function<void(const std::string& name)>& write)
{
    std::string path;
    std::string refused;
    if (!getTargetPath(fileName, path, refused))
    {
        if (refused.empty())
            throw getError(fileName, "error_file_open", ELOOP, getText);
        const std::string text = getErrorText(refused, "error_file_link_not_followed", getText);
        throw Core::FileSystem::Error(refused == fileName ? text : fileName + ": " + text);
    }
    // Not followed: a link put there since is refused as no plain file.
    struct stat replaced;
    const bool exists = 0 == ::lstat(path.c_str(), &replaced);
    // A rename would replace what writing into the file would not: a file the
    // process may not write (the folder's permissions decide a rename), and a
    // folder, device or pipe.
    if (exists && !S_ISREG(replaced.st_mode))
        throw getError(fileName, "error_file_open", S_ISDIR(replaced.st_mode) ? EISDIR : 0, getText);
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        throw getError(fileName, "error_file_open", errno, getText);
    // The file's other names would keep the old bytes.
    if (exists && replaced.st_nlink != 1)
        return writeInPlace(fileName, path, getText, write);

    TempFile temp;
    createTempFile(path, exists ? &replaced : nullptr, temp);
    if (-1 == temp.descriptor.fd)
    {
        if (exists && isPermissionError(temp.error))
            return writeInPlace(fileName, path, getText, write);
        throw getError(fileName, "error_file_open", temp.error, getText);
    }
    // A new file that the process may not give the old one's owner, group or
    // setgid bit would hand the frame to others than the old one did.
    if (exists && !hasAttributes(temp.descriptor.fd, replaced, getWritingMode(replaced)))
    {
        ::unlink(temp.fileName.c_str());
        return writeInPlace(fileName, path, getText, write);
    }
    try
    {
        writeThrough(temp.descriptor.fd, temp.fileName, fileName, write);
        // Writing clears the setuid and setgid bits of a process without the
        // right to keep them; given back, they may still not hold.
        if (exists)
        {
            const mode_t mode = replaced.st_mode & 07777;
            const int modeKept = ::fchmod(temp.descriptor.fd, mode);
            static_cast<void>(modeKept);
            if (!hasAttributes(temp.descriptor.fd, replaced, mode))
            {
                copyInPlace(temp.descriptor.fd, fileName, path, getText);
                ::unlink(temp.fileName.c_str());
                return;
            }
        }
        if (::rename(temp.fileName.c_str(), path.c_str()) != 0)
        {
            if (!exists || !isPermissionError(errno))
                throw getError(fileName, "error_file_write", errno, getText);
            copyInPlace(temp.descriptor.fd, fileName, path, getText);
            ::unlink(temp.fileName.c_str());
        }
    }
    catch (...)
    {
        ::unlink(temp.fileName.c_str());
        throw;
    }
}
} // namespace zyl::AV::IO
