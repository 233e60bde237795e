#include <zylAV/IO/FileReplace.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zyl::AV::IO
{
namespace
{
// The file that the name stands for: through a symbolic link, the file it
// points to, so that the link survives the rename.
std::string getTargetPath(const std::string& fileName)
{
    struct stat info;
    if (0 == ::lstat(fileName.c_str(), &info) && S_ISLNK(info.st_mode))
    {
        if (char* real = ::realpath(fileName.c_str(), nullptr))
        {
            const std::string out(real);
            std::free(real);
            return out;
        }
    }
    return fileName;
}

// Beside the file, so that the rename stays within one file system; hidden, so
// that listings of the folder's sequences pass it by; unique among the tasks of
// this process and among processes. Made here, so that the file is new and gets
// the permissions that the process's umask leaves of 0666.
std::string createTempFile(const std::string& path)
{
    static std::atomic<uint64_t> counter(0);
    const size_t slash = path.rfind('/');
    const std::string folder = std::string::npos == slash ? std::string() : path.substr(0, slash + 1);
    // Room for the rest within the 255 bytes a name may have.
    const std::string base = path.substr(std::string::npos == slash ? 0 : slash + 1).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string out =
            folder + "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd != -1)
        {
            ::close(fd);
            return out;
        }
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

// What writing into the file in place kept: its permissions, owner and group.
// A process may give a file away only to itself (or, as root, to anyone), so
// the owner and group stay the process's own where that fails.
void keepAttributes(const std::string& tempFileName, const struct stat& replaced)
{
    struct stat info;
    if (0 == ::stat(tempFileName.c_str(), &info) &&
        (info.st_uid != replaced.st_uid || info.st_gid != replaced.st_gid) &&
        ::chown(tempFileName.c_str(), replaced.st_uid, replaced.st_gid) != 0)
    {
        const int groupKept = ::chown(tempFileName.c_str(), static_cast<uid_t>(-1), replaced.st_gid);
        static_cast<void>(groupKept);
    }
    // After the owner: a change of owner may clear permission bits.
    const int modeKept = ::chmod(tempFileName.c_str(), replaced.st_mode & 0777);
    static_cast<void>(modeKept);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t i = text.find(from); i != std::string::npos; i = text.find(from, i + to.size()))
        text.replace(i, from.size(), to);
    return text;
}
} // namespace

void replaceFile(const std::string& fileName, const GetText& getText,
                 const std::function<void(const std::string& tempFileName)>& write)
{
    const std::string path = getTargetPath(fileName);
    struct stat replaced;
    const bool exists = 0 == ::stat(path.c_str(), &replaced);
    // A rename would replace what writing into the file would not: a file the
    // process may not write (the folder's permissions decide a rename), and a
    // folder, device or pipe.
    if (exists && (!S_ISREG(replaced.st_mode) || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
        throw getError(fileName, "error_file_open", getText);

    const std::string tempFileName = createTempFile(path);
    if (tempFileName.empty())
        throw getError(fileName, "error_file_open", getText);
    try
    {
        try
        {
            write(tempFileName);
        }
        catch (const Core::FileSystem::Error& e)
        {
            throw Core::FileSystem::Error(replaceAll(e.what(), tempFileName, fileName));
        }
        if (exists)
            keepAttributes(tempFileName, replaced);
        if (::rename(tempFileName.c_str(), path.c_str()) != 0)
            throw getError(fileName, "error_file_write", getText);
    }
    catch (...)
    {
        ::unlink(tempFileName.c_str());
        throw;
    }
}
} // namespace zyl::AV::IO
