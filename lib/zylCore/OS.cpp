/*
 * Wraps services of the operating system: environment variables, memory and terminal size, error
 * texts, the user's account and the opening of URLs. Failed system queries give a fallback such as
 * 0, 80 or an empty value, while getIntEnv() lets conversion errors through and openURL() throws.
 * getUserName() and getPath() both rely on getPasswordEntry(), so they follow the account record
 * and not variables such as HOME.
 */
#include <zylCore/OS.h>

#include <zylCore/String.h>
#include <zylCore/StringFormat.h>

#include <pwd.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace zyl
{
namespace Core::OS
{
namespace
{
// strerror_r comes in a GNU form that returns the text and a POSIX form that fills the buffer;
// these take either.
[[maybe_unused]] const char* strerrorResult(const char* result, const char*)
{
    // The GNU form may return a fixed text and leave the buffer untouched, so the returned pointer
    // is the one to use.
    return result;
}
[[maybe_unused]] const char* strerrorResult(int, const char* buffer)
{
    return buffer;
}

// The password entry of the real user, read with the re-entrant call so that
// other threads asking at the same time do not share a static record.
bool getPasswordEntry(std::string& name, std::string& home)
{
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system states no size, so a starting size is chosen here.
    if (bufferSize <= 0)
    {
        bufferSize = 16384;
    }
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    struct passwd entry;
    struct passwd* result = nullptr;
    int error = 0;
    // ERANGE means that the buffer is too small for the entry. It doubles at each try, from 16384
    // in six steps to 1048576, where the loop gives up and the error is reported as a failure
    // below.
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
           buffer.size() < (1 << 20))
    {
        buffer.resize(buffer.size() * 2);
    }
    // A user without an entry gives error 0 and a null result, so both have to be checked.
    if (error != 0 || !result)
    {
        return false;
    }
    // Copied into strings because the fields of the entry point into the local buffer.
    name = entry.pw_name ? entry.pw_name : "";
    home = entry.pw_dir ? entry.pw_dir : "";
    return true;
}
} // namespace

char getListSeparator(ListSeparator value)
{
    return ListSeparator::Unix == value ? ':' : ';';
}

char getCurrentListSeparator()
{
    return getListSeparator(ListSeparator::Unix);
}

std::string getEnv(const std::string& name)
{
    const char* value = ::getenv(name.c_str());
    // getenv() returns null for an unset variable, which therefore looks the same as an empty one
    // to the caller.
    return value ? value : std::string();
}

bool setEnv(const std::string& name, const std::string& value)
{
    return 0 == ::setenv(name.c_str(), value.c_str(), 1);
}

int getIntEnv(const std::string& name)
{
    const std::string value = getEnv(name);
    // Unset or empty gives 0 and "12px" gives 12, but "abc" throws std::invalid_argument, which
    // LogSystem::_init() catches for its console setting.
    return value.empty() ? 0 : std::stoi(value);
}

std::vector<std::string> getStringListEnv(const std::string& name)
{
    return String::split(getEnv(name), getCurrentListSeparator(), false);
}

size_t getRAMSize()
{
    struct sysinfo info;
    if (::sysinfo(&info) != 0)
    {
        return 0;
    }
    // totalram counts blocks of mem_unit bytes; both are widened before the product is taken.
    return static_cast<size_t>(info.totalram) * static_cast<size_t>(info.mem_unit);
}

int getTerminalWidth()
{
    struct winsize size;
    std::memset(&size, 0, sizeof(size));
    // Asks about standard output, so a redirection to a file or pipe fails here and gives 80
    // columns.
    if (::ioctl(1, TIOCGWINSZ, &size) < 0)
    {
        return 80;
    }
    return size.ws_col;
}

std::string getErrorText(int error)
{
    char buffer[256] = "";
    return strerrorResult(strerror_r(error, buffer, sizeof(buffer)), buffer);
}

std::string getUserName()
{
    std::string name;
    std::string home;
    // The result can be ignored: on failure the name is left empty, which is what the caller then
    // gets.
    getPasswordEntry(name, home);
    return name;
}

std::string getInformation()
{
    struct utsname info;
    if (::uname(&info) != 0)
    {
        return std::string();
    }
    return String::join({info.sysname, info.release, info.machine}, ' ');
}

FileSystem::Path getPath(DirectoryShortcut value)
{
    std::string name;
    std::string home;
    if (!getPasswordEntry(name, home))
    {
        return FileSystem::Path();
    }
    FileSystem::Path path(home);
    switch (value)
    {
    case DirectoryShortcut::Home:
        break;
    case DirectoryShortcut::Desktop:
        path.append("Desktop", '/');
        break;
    case DirectoryShortcut::Documents:
        path.append("Documents", '/');
        break;
    case DirectoryShortcut::Downloads:
        path.append("Downloads", '/');
        break;
    default:
        // A value that names no folder, such as a count, gives an empty path and not the home
        // folder.
        return FileSystem::Path();
    }
    return path;
}

void openURL(const std::string& url)
{
    // The URL goes to the opener as one argument vector entry, never through a
    // shell, so blanks, quotes and semicolons in it have no meaning of their own.
    std::string program = "xdg-open";
    std::string argument = url;
    // The argument vector takes pointers to non-const characters, hence the local string copies,
    // and must end with a null pointer.
    char* argv[] = {&program[0], &argument[0], nullptr};
    pid_t pid = 0;
    bool ok = 0 == ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (ok)
    {
        int status = 0;
        pid_t waited = 0;
        // A signal can interrupt the wait, which is then started again. The caller is blocked
        // until the opener exits, and the wait also reaps the child process.
        while ((waited = ::waitpid(pid, &status, 0)) < 0 && EINTR == errno)
            ;
        // Only a normal exit with status 0 counts as success; an opener ended by a signal is a
        // failure.
        ok = waited == pid && WIFEXITED(status) && 0 == WEXITSTATUS(status);
    }
    if (!ok)
    {
        throw std::runtime_error(String::join(
            {String::Format("{0}: {1}").arg(url).arg("error_url_cannot_open"), "error_url_code"}, ' '));
    }
}
} // namespace Core::OS

ZYL_ENUM_IMPLEMENT(Core::OS::DirectoryShortcut, "directory_shortcut_home", "directory_shortcut_desktop",
                   "directory_shortcut_documents", "directory_shortcut_downloads");
} // namespace zyl
