#include <zylAV/IO/FileReplace.h>
#include <zylAV/IO/TemporaryFiles.h>

#include <zylCore/FileIO.h>
#include <zylCore/FileTarget.h>
#include <zylCore/OS.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zyl::AV::IO
{
namespace
{
using Core::FileSystem::Descriptor;
using Core::FileSystem::isSameFile;
using Core::FileSystem::isShared;
using Target = Core::FileSystem::FileTarget;
using Walk = Core::FileSystem::FileTargetWalk;

// Whether the name in the folder leads to the open file.
bool isAt(int folder, const std::string& name, int fd)
{
    struct stat byName;
    struct stat opened;
    return 0 == ::fstatat(folder, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) && 0 == ::fstat(fd, &opened) &&
           isSameFile(byName, opened);
}

// The file that the target names, for writing and reading where it may be read.
int openExisting(const Target& target)
{
    const int out = Core::FileSystem::openFound(target, O_RDWR);
    return -1 == out && EACCES == errno ? Core::FileSystem::openFound(target, O_WRONLY) : out;
}

using NamedValues = std::vector<std::pair<std::string, std::string>>;

//! What a replaced file grants, which a new one must have exactly: owner, group,
//! permissions, and its access lists (the extended attributes of the system
//! namespace, as "system.posix_acl_access"); and its other extended attributes,
//! which it keeps where the process may copy them.
struct Attributes
{
    struct stat info;
    NamedValues access;
    NamedValues other;
};

bool isAccess(const std::string& name)
{
    return 0 == name.compare(0, 7, "system.");
}

// The names of the file's extended attributes; none on a file system without.
bool listAttributes(int fd, std::vector<std::string>& out)
{
    out.clear();
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0)
            return ENOTSUP == errno;
        names.resize(static_cast<size_t>(size));
        const ssize_t listed = ::flistxattr(fd, names.data(), names.size());
        if (listed >= 0)
        {
            // Each name ends in a NUL byte.
            const size_t end = static_cast<size_t>(listed);
            for (size_t i = 0; i < end; i += out.back().size() + 1)
                out.emplace_back(names.data() + i, ::strnlen(names.data() + i, end - i));
            return true;
        }
        // It grew meanwhile.
        if (errno != ERANGE)
            return false;
    }
    return false;
}

bool readAttribute(int fd, const std::string& name, std::string& out)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        out.resize(static_cast<size_t>(size));
        const ssize_t read = ::fgetxattr(fd, name.c_str(), out.data(), out.size());
        if (read >= 0)
        {
            out.resize(static_cast<size_t>(read));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The file's access attributes, sorted. False where one cannot be read: a new
// file could then not be given what the file grants.
bool readAccess(int fd, NamedValues& out)
{
    out.clear();
    std::vector<std::string> names;
    if (!listAttributes(fd, names))
        return false;
    for (const auto& name : names)
    {
        std::string value;
        if (isAccess(name) && !readAttribute(fd, name, value))
            return false;
        if (isAccess(name))
            out.emplace_back(name, value);
    }
    std::sort(out.begin(), out.end());
    return true;
}

bool readAttributes(int fd, const struct stat& info, Attributes& out)
{
    out.info = info;
    std::vector<std::string> names;
    if (!readAccess(fd, out.access) || !listAttributes(fd, names))
        return false;
    for (const auto& name : names)
    {
        // One that the process may not read stays behind.
        std::string value;
        if (!isAccess(name) && readAttribute(fd, name, value))
            out.other.emplace_back(name, value);
    }
    return true;
}

// Gives the open file the owner, group, permissions and access attributes, as
// far as the process may (only root gives a file away; a process may give its
// own file to a group of its own), and tells whether they all hold: the system
// may refuse some without an error, as the setgid bit on a file of a group the
// process is not in. Owner and group first, as a change of owner clears the
// setuid and setgid bits; the permissions last, as an access list sets them.
bool giveAccess(int fd, const Attributes& attributes)
{
    const struct stat& info = attributes.info;
    if (::fchown(fd, info.st_uid, info.st_gid) != 0)
    {
        const int groupKept = ::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        static_cast<void>(groupKept);
    }
    // What the folder's default access list gave the new file goes.
    NamedValues access;
    if (!readAccess(fd, access))
        return false;
    for (const auto& i : access)
        if (std::find(attributes.access.begin(), attributes.access.end(), i) == attributes.access.end())
            ::fremovexattr(fd, i.first.c_str());
    for (const auto& i : attributes.access)
        if (::fsetxattr(fd, i.first.c_str(), i.second.data(), i.second.size(), 0) != 0)
            return false;
    const int modeKept = ::fchmod(fd, info.st_mode & 07777);
    static_cast<void>(modeKept);

    struct stat now;
    return 0 == ::fstat(fd, &now) && now.st_uid == info.st_uid && now.st_gid == info.st_gid &&
           (now.st_mode & 07777) == (info.st_mode & 07777) && readAccess(fd, access) &&
           access == attributes.access;
}

void copyOtherAttributes(int fd, const Attributes& attributes)
{
    for (const auto& i : attributes.other)
    {
        const int kept = ::fsetxattr(fd, i.first.c_str(), i.second.data(), i.second.size(), 0);
        static_cast<void>(kept);
    }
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
// else stands under its name, and the process's own: in a sticky folder no one
// else may take its name. A file that replaces another is private until it has
// that file's name; a new one gets what the process's umask leaves of 0666.
void createTempFile(const Target& target, mode_t mode, TempFile& out)
{
    static std::atomic<uint64_t> counter(0);
    // Room for the rest within the 255 bytes a name may have.
    const std::string base = target.name.substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string fileName =
            "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        const int fd = ::openat(target.folder.fd, fileName.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd != -1)
        {
            out.fileName = fileName;
            out.descriptor.reset(fd);
            out.held.set(target.folder.fd, fileName);
            return;
        }
        out.error = errno;
        if (out.error != EEXIST)
            break;
    }
}

// Removes the temporary file's name where it still leads to the file.
void removeTempFile(const Target& target, TempFile& temp)
{
    if (!temp.fileName.empty() && isAt(target.folder.fd, temp.fileName, temp.descriptor.fd))
        ::unlinkat(target.folder.fd, temp.fileName.c_str(), 0);
    temp.fileName.clear();
    temp.held.set(std::string());
}

// What a new file in a folder may be given depends on the folder, on the file's
// owner, group, permissions and access list, and on who the process is; tried once
// on an empty file of its own, which never holds a byte, and then known for every
// frame with the same answer.
using GiveKey = std::tuple<dev_t, ino_t, mode_t, uid_t, gid_t, uid_t, gid_t, mode_t, NamedValues, uid_t,
                           gid_t, std::vector<gid_t>>;

GiveKey getGiveKey(const Target& target, const Attributes& attributes)
{
    std::vector<gid_t> groups(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(
        static_cast<size_t>(std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
    const struct stat& folder = target.folderInfo;
    const struct stat& file = attributes.info;
    return GiveKey(folder.st_dev, folder.st_ino, folder.st_mode, folder.st_uid, folder.st_gid, file.st_uid,
                   file.st_gid, file.st_mode & 07777, attributes.access, ::geteuid(), ::getegid(), groups);
}

bool mayGive(const Target& target, const Attributes& attributes)
{
    static std::mutex mutex;
    static std::map<GiveKey, bool> known;
    const GiveKey key = getGiveKey(target, attributes);
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto i = known.find(key);
        if (i != known.end())
            return i->second;
    }
    TempFile probe;
    createTempFile(target, 0600, probe);
    if (-1 == probe.descriptor.fd)
        return false;
    const bool out = giveAccess(probe.descriptor.fd, attributes);
    removeTempFile(target, probe);
    std::lock_guard<std::mutex> lock(mutex);
    known[key] = out;
    return out;
}

// Whether the folder keeps every name once made (chattr +a): nothing made there can
// be removed or renamed, so no temporary name may be made there at all.
bool isAppendOnly(const Target& target)
{
    Descriptor folder(::openat(target.folder.fd, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int flags = 0;
    return folder.fd != -1 && 0 == ::ioctl(folder.fd, FS_IOC_GETFLAGS, &flags) && (flags & FS_APPEND_FL);
}

// Runs write on the open file under the file name, which every error then names,
// with the system's reason where the format's own text lacks it.
void writeThrough(int fd, const std::string& fileName, const std::function<void(const WriteFile&)>& write)
{
    const auto error = std::make_shared<std::atomic<int>>(0);
    try
    {
        write(WriteFile(fileName, fd, error));
    }
    catch (const Core::FileSystem::Error& e)
    {
        const std::string reason = *error != 0 ? Core::OS::getErrorText(*error) : std::string();
        const std::string text = e.what();
        if (reason.empty() || text.find(reason) != std::string::npos)
            throw;
        throw Core::FileSystem::Error(text + " " + reason);
    }
}

bool writeAll(int fd, const char* data, size_t size, off_t offset)
{
    while (size > 0)
    {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0 && EINTR == errno)
            continue;
        if (written <= 0)
        {
            if (0 == written)
                errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// The complete bytes of a staged frame go into the file itself. Its room is taken
// first, so that a full disk or a size limit leaves the old bytes as they were;
// it keeps its owner and permissions, and only a write that fails after that (an
// I/O error) may leave it half new.
void copyInPlace(int from, int to, const std::string& fileName, const GetText& getText)
{
    struct stat info;
    if (::fstat(from, &info) != 0)
        throw getError(fileName, "error_file_write", errno, getText);
    if (info.st_size > 0 && ::fallocate(to, 0, 0, info.st_size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        throw getError(fileName, "error_file_write", errno, getText);
    std::vector<char> buffer(1 << 16);
    for (off_t offset = 0;;)
    {
        const ssize_t size = ::pread(from, buffer.data(), buffer.size(), offset);
        if (size < 0 && EINTR == errno)
            continue;
        if (0 == size)
            break;
        if (size < 0 || !writeAll(to, buffer.data(), static_cast<size_t>(size), offset))
            throw getError(fileName, "error_file_write", errno, getText);
        offset += size;
    }
    if (::ftruncate(to, info.st_size) != 0)
        throw getError(fileName, "error_file_write", errno, getText);
    // The file system may tell only at a close that it could not store the bytes.
    const int copy = ::fcntl(to, F_DUPFD_CLOEXEC, 0);
    if (-1 == copy || Core::FileSystem::closeDescriptor(copy) != 0)
        throw getError(fileName, "error_file_write", errno, getText);
}

// A file that is written in place gets the frame only once it is complete: the
// format writes it into memory of the process's own first (readable too, as some
// formats read back what they wrote), so that a frame that fails leaves the file
// as it was, and a file that may only be written serves every format.
void writeInPlace(int fd, const std::string& fileName, const GetText& getText,
                  const std::function<void(const WriteFile&)>& write)
{
    Descriptor staged(::memfd_create("frame", MFD_CLOEXEC));
    if (-1 == staged.fd)
        throw getError(fileName, "error_file_open", errno, getText);
    writeThrough(staged.fd, fileName, write);
    copyInPlace(staged.fd, fd, fileName, getText);
}

// A new file in a folder that keeps every name: the frame gets its name only once
// it is complete, and a frame that fails leaves nothing, as the name could not be
// removed. An unnamed file of the folder takes the name when the file system has
// them; elsewhere the frame is staged in memory and copied into the new file, whose
// room is taken first.
void writeNewKept(const Target& target, const std::string& fileName, const GetText& getText,
                  const std::function<void(const WriteFile&)>& write)
{
    Descriptor unnamed(::openat(target.folder.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (unnamed.fd != -1)
    {
        writeThrough(unnamed.fd, fileName, write);
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed.fd);
        if (::linkat(AT_FDCWD, self.c_str(), target.folder.fd, target.name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            throw getError(fileName, "error_file_write", errno, getText);
        return;
    }
    Descriptor staged(::memfd_create("frame", MFD_CLOEXEC));
    if (-1 == staged.fd)
        throw getError(fileName, "error_file_open", errno, getText);
    writeThrough(staged.fd, fileName, write);
    Descriptor created(::openat(target.folder.fd, target.name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (-1 == created.fd)
        throw getError(fileName, "error_file_open", errno, getText);
    copyInPlace(staged.fd, created.fd, fileName, getText);
}

bool isPermissionError(int error)
{
    return EACCES == error || EPERM == error;
}
} // namespace

void replaceFile(const std::string& fileName, const GetText& getText,
                 const std::function<void(const WriteFile&)>& write)
{
    Target target;
    std::string refused;
    switch (Core::FileSystem::findFileTarget(fileName, target, refused))
    {
    case Walk::Refused:
    {
        const std::string text = getErrorText(refused, "error_file_link_not_followed", getText);
        throw Core::FileSystem::Error(refused == fileName ? text : fileName + ": " + text);
    }
    case Walk::Failed:
        throw getError(fileName, "error_file_open", errno, getText);
    default:
        break;
    }

    // A rename would replace what writing into the file would not: a file the
    // process may not write (the folder's permissions decide a rename), and a
    // folder, device or pipe.
    Descriptor existing;
    Attributes attributes;
    // Where anyone may have made the name, as another link to a file that only the
    // process may write, no file of several names is written through: who made a
    // link cannot be told. It is replaced, or refused.
    bool inPlace = true;
    const bool appendOnly = isAppendOnly(target);
    if (target.exists)
    {
        if (S_ISDIR(target.info.st_mode))
            throw getError(fileName, "error_file_open", EISDIR, getText);
        if (!S_ISREG(target.info.st_mode))
            throw getError(fileName, "error_file_open",
                           {getText ? getText("error_file_not_plain") : "error_file_not_plain"}, getText);
        existing.reset(openExisting(target));
        if (-1 == existing.fd)
            throw getError(fileName, "error_file_open", errno, getText);
        inPlace = target.info.st_nlink == 1 || !isShared(target.folderInfo);
        // The file's other names would keep the old bytes.
        if ((target.info.st_nlink != 1 && inPlace) || !readAttributes(existing.fd, target.info, attributes) ||
            appendOnly)
        {
            if (!inPlace)
                throw getError(fileName, "error_file_hard_link_not_written", getText);
            return writeInPlace(existing.fd, fileName, getText, write);
        }
    }
    else if (appendOnly)
    {
        return writeNewKept(target, fileName, getText, write);
    }
    const auto refuseOrWriteInPlace = [&]
    {
        if (!inPlace)
            throw getError(fileName, "error_file_hard_link_not_written", getText);
        writeInPlace(existing.fd, fileName, getText, write);
    };

    TempFile temp;
    createTempFile(target, target.exists ? 0600 : 0666, temp);
    if (-1 == temp.descriptor.fd)
    {
        if (target.exists && isPermissionError(temp.error))
            return refuseOrWriteInPlace();
        throw getError(fileName, "error_file_open", temp.error, getText);
    }
    try
    {
        // A new file that the process may not give the old one's owner, group,
        // setgid bit or access list would hand the frame to others than the old
        // one did.
        if (target.exists && !mayGive(target, attributes))
        {
            removeTempFile(target, temp);
            return refuseOrWriteInPlace();
        }
        writeThrough(temp.descriptor.fd, fileName, write);
        // Another user who may remove files of the folder took its name.
        if (!isAt(target.folder.fd, temp.fileName, temp.descriptor.fd))
            throw getError(fileName, "error_file_write", getText);
        if (::renameat(target.folder.fd, temp.fileName.c_str(), target.folder.fd, target.name.c_str()) != 0)
        {
            if (!target.exists || !isPermissionError(errno))
                throw getError(fileName, "error_file_write", errno, getText);
            if (!inPlace)
                throw getError(fileName, "error_file_hard_link_not_written", getText);
            copyInPlace(temp.descriptor.fd, existing.fd, fileName, getText);
            removeTempFile(target, temp);
            return;
        }
        temp.fileName.clear();
        temp.held.set(std::string());
        // The descriptor pins the file, whatever its name leads to by now.
        if (!isAt(target.folder.fd, target.name, temp.descriptor.fd) ||
            (target.exists && !giveAccess(temp.descriptor.fd, attributes)))
            throw getError(fileName, "error_file_write", getText);
        copyOtherAttributes(temp.descriptor.fd, attributes);
    }
    catch (...)
    {
        removeTempFile(target, temp);
        throw;
    }
}

} // namespace zyl::AV::IO
