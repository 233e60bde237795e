#include <zylCore/FileTarget.h>

#include <cerrno>
#include <climits>
#include <deque>

#include <fcntl.h>
#include <unistd.h>

namespace zyl::Core::FileSystem
{
namespace
{
// As many links as the system itself follows in one path.
const int linkCountMax = 40;

std::deque<std::string> split(const std::string& path)
{
    std::deque<std::string> out;
    for (size_t start = 0;;)
    {
        const size_t slash = path.find('/', start);
        out.push_back(path.substr(start, std::string::npos == slash ? slash : slash - start));
        if (std::string::npos == slash)
            break;
        start = slash + 1;
    }
    return out;
}

// Whether the system would follow the link, were it protecting links
// (fs.protected_symlinks): in a sticky folder that everyone may write, another
// user may plant a link to a file or folder that only the process reaches, so
// only the process's own links and those of the folder's owner are followed
// there. Checked whether the system protects links or not, as every link of the
// path is followed here and not by the system.
bool mayFollow(const struct stat& folder, const struct stat& link)
{
    return !isShared(folder) || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool readLink(int folder, const std::string& name, std::string& out)
{
    // The system keeps no longer link.
    char text[PATH_MAX];
    const ssize_t size = ::readlinkat(folder, name.c_str(), text, sizeof(text));
    if (size <= 0 || static_cast<size_t>(size) >= sizeof(text))
        return false;
    out.assign(text, static_cast<size_t>(size));
    return true;
}

bool openFolder(const char* path, int at, Descriptor& out, struct stat& info)
{
    out.reset(::openat(at, path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return out.fd != -1 && 0 == ::fstat(out.fd, &info) && S_ISDIR(info.st_mode);
}
} // namespace

void Descriptor::reset(int value)
{
    if (fd != -1)
        ::close(fd);
    fd = value;
}

int Descriptor::release()
{
    const int out = fd;
    fd = -1;
    return out;
}

bool isSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isShared(const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// Goes along the name one folder at a time as the system would, each link read
// as the system reads it (relative to the link's own folder), to the file the
// name stands for, whether it exists or not; so the rename replaces that file
// and the links stay. Failed for a loop, an unreadable link and a folder that is
// not there; Refused for a link that is not followed, which is then named in
// refused as the path leads to it.
FileTargetWalk findFileTarget(const std::string& fileName, FileTarget& out, std::string& refused)
{
    if (fileName.empty())
        return FileTargetWalk::Failed;
    std::deque<std::string> parts = split(fileName);
    // The path of the folder as the name and its links give it, to name a link.
    std::string folderPath = '/' == fileName[0] ? "/" : "";
    struct stat folderInfo;
    if (!openFolder(folderPath.empty() ? "." : "/", AT_FDCWD, out.folder, folderInfo))
        return FileTargetWalk::Failed;
    int linkCount = 0;
    while (!parts.empty())
    {
        const std::string part = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        // A name that ends in a slash or a dot stands for a folder.
        if (part.empty() || "." == part)
        {
            if (last)
                return FileTargetWalk::Failed;
            continue;
        }
        struct stat info;
        if (::fstatat(out.folder.fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (!last || errno != ENOENT)
                return FileTargetWalk::Failed;
            out.name = part;
            out.folderInfo = folderInfo;
            return FileTargetWalk::Found;
        }
        if (S_ISLNK(info.st_mode))
        {
            if (!mayFollow(folderInfo, info))
            {
                refused = folderPath + part;
                return FileTargetWalk::Refused;
            }
            std::string text;
            if (++linkCount > linkCountMax)
            {
                errno = ELOOP;
                return FileTargetWalk::Failed;
            }
            if (!readLink(out.folder.fd, part, text))
                return FileTargetWalk::Failed;
            const std::deque<std::string> more = split(text);
            parts.insert(parts.begin(), more.begin(), more.end());
            if ('/' == text[0])
            {
                folderPath = "/";
                if (!openFolder("/", AT_FDCWD, out.folder, folderInfo))
                    return FileTargetWalk::Failed;
            }
            continue;
        }
        if (last)
        {
            out.name = part;
            out.folderInfo = folderInfo;
            out.exists = true;
            out.info = info;
            return FileTargetWalk::Found;
        }
        // Not followed: a link put there since fails the open.
        Descriptor next;
        if (!openFolder(part.c_str(), out.folder.fd, next, folderInfo))
            return FileTargetWalk::Failed;
        out.folder.reset(next.release());
        folderPath += part + "/";
    }
    return FileTargetWalk::Failed;
}

int openFound(const FileTarget& target, int flags)
{
    Descriptor out(::openat(target.folder.fd, target.name.c_str(),
                            flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (-1 == out.fd || ::fstat(out.fd, &info) != 0)
        return -1;
    if (!S_ISREG(info.st_mode) || !isSameFile(info, target.info))
    {
        // Another file took the name meanwhile: no error of the system's to tell.
        errno = 0;
        return -1;
    }
    const int status = ::fcntl(out.fd, F_GETFL);
    if (-1 == status || ::fcntl(out.fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return -1;
    return out.release();
}
} // namespace zyl::Core::FileSystem
