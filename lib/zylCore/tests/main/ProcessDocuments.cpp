// Linked into every test and benchmark program: the program logs into a documents folder of its own
// under the temporary folder, never into the user's, and two runs at the same time (CTest starts one
// process per test) never share a log file. A test that names a folder of its own for a context
// still does so; it only replaces this default.
#include <zylCore/tests/ProcessFolder.h>
#include <zylCore/tests/main/RemoveAtExit.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Whether every user may pass through every folder on the way to the folder.
bool isOpenToEveryone(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(folder, error);
    if (error)
    {
        return false;
    }
    for (;; path = path.parent_path())
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !(info.st_mode & S_IXOTH))
        {
            return false;
        }
        if (path == path.parent_path())
        {
            return true;
        }
    }
}

// Made exclusively, with a random part, so that no folder made beforehand by another user (or
// left by an earlier run of the same process id) is taken for the process's own; checked again
// once made, and refused unless it is a folder of this user that no one else may enter.
std::string makeProcessFolder(const std::filesystem::path& temp, mode_t mode)
{
    std::string out = (temp / ("zyl-" + std::string(program_invocation_short_name) + "-" +
                               std::to_string(::getpid()) + "-XXXXXX"))
                          .string();
    if (!::mkdtemp(out.data()))
    {
        std::fprintf(stderr, "%s: the process folder cannot be made: %s\n", out.c_str(),
                     std::strerror(errno));
        return std::string();
    }
    struct stat info;
    if (::lstat(out.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
    {
        std::fprintf(stderr, "%s: the process folder is not the process's own\n", out.c_str());
        return std::string();
    }
    zyl::Test::removeAtExit(out);
    if (::chmod(out.c_str(), mode) != 0)
    {
        return std::string();
    }
    return out;
}

const std::string& processFolder()
{
    static const std::string out = []
    {
        std::error_code error;
        return makeProcessFolder(std::filesystem::temp_directory_path(error), 0700);
    }();
    return out;
}

struct ProcessDocuments
{
    ProcessDocuments()
    {
        const std::string& folder = processFolder();
        if (folder.empty())
        {
            // Never the user's own documents folder.
            std::exit(1);
        }
        setenv("ZYL_DOCUMENTS_PATH", folder.c_str(), 1);
    }
};

const ProcessDocuments processDocuments;
} // namespace

namespace zyl::Test
{
const std::string& getProcessFolder()
{
    return processFolder();
}

const std::string& getOpenProcessFolder()
{
    static const std::string out = []
    {
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        for (const std::filesystem::path& candidate :
             {temp, std::filesystem::path("/tmp"), std::filesystem::path("/var/tmp"),
              std::filesystem::path("/dev/shm")})
        {
            if (isOpenToEveryone(candidate))
            {
                return makeProcessFolder(candidate, 0755);
            }
        }
        return std::string();
    }();
    return out;
}
} // namespace zyl::Test
