// The files and folders that a test, benchmark or fuzz program makes for itself in the temporary
// folder are removed on every way out: at exit, and on the signals that end a run early (Ctrl-C,
// a kill), so that none is left for a later program, or another user, to stumble on.
#pragma once

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zyl::Test
{
namespace RemoveAtExitDetail
{
struct Entry
{
    pid_t owner = 0;
    char path[4096] = {};
};

inline constexpr int entryMax = 16;
inline Entry entries[entryMax];
inline std::atomic<int> entryCount{0};

inline constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
inline struct sigaction previousActions[NSIG];

// An entry of getdents64, read without the C library's directory streams, which allocate.
struct Dirent
{
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Folders below this depth are left: the programs make flat ones.
inline constexpr int depthMax = 32;

// What a signal handler may call: system calls on names and descriptors, nothing that allocates.
inline void removeTree(int folder, const char* name, int depth)
{
    if (0 == ::unlinkat(folder, name, 0))
    {
        return;
    }
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        return;
    }
    alignas(8) char buffer[2048];
    // Removing entries while reading them may skip some: read again from the start until a pass
    // finds nothing left (or, for what cannot be removed, a few times).
    bool found = true;
    for (int pass = 0; found && pass < 8 && depth < depthMax; ++pass)
    {
        found = false;
        ::lseek(fd, 0, SEEK_SET);
        long size = 0;
        while ((size = ::syscall(SYS_getdents64, fd, buffer, sizeof(buffer))) > 0)
        {
            for (long offset = 0; offset < size;)
            {
                const auto* entry = reinterpret_cast<const Dirent*>(buffer + offset);
                offset += entry->reclen;
                if (0 == std::strcmp(entry->name, ".") || 0 == std::strcmp(entry->name, ".."))
                {
                    continue;
                }
                removeTree(fd, entry->name, depth + 1);
                found = true;
            }
        }
    }
    ::close(fd);
    ::unlinkat(folder, name, AT_REMOVEDIR);
}

//! Removes what this process registered; a forked child that ends leaves its parent's.
inline void removeOwn()
{
    const pid_t pid = ::getpid();
    const int count = std::min(entryCount.load(), entryMax);
    for (int i = 0; i < count; ++i)
    {
        if (entries[i].owner == pid && entries[i].path[0])
        {
            removeTree(AT_FDCWD, entries[i].path, 0);
        }
    }
}

// Reads a decimal number of the text, at most its end; no allocation.
inline const char* readNumber(const char* text, const char* end, long& out)
{
    out = 0;
    while (text < end && *text >= '0' && *text <= '9')
    {
        out = out * 10 + (*text++ - '0');
    }
    return text;
}

// Appends a decimal number to the buffer; no allocation.
inline char* writeNumber(char* out, long value)
{
    char digits[24];
    int count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
    {
        *out++ = digits[--count];
    }
    return out;
}

// Ends the process's children (a peer started through a shell, as "sh -c ffmpeg") and theirs,
// the deepest first, found through /proc: a child the program started outlives it otherwise,
// holding files in its folders. Only system calls on names and descriptors.
inline void endTree(long pid, int depth)
{
    if (depth > 8)
    {
        return;
    }
    // "/proc/<pid>/task"
    char path[64] = "/proc/";
    char* end = writeNumber(path + 6, pid);
    std::memcpy(end, "/task", 6);
    const int tasks = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
    {
        return;
    }
    alignas(8) char buffer[1024];
    long size = 0;
    while ((size = ::syscall(SYS_getdents64, tasks, buffer, sizeof(buffer))) > 0)
    {
        for (long offset = 0; offset < size;)
        {
            const auto* entry = reinterpret_cast<const Dirent*>(buffer + offset);
            offset += entry->reclen;
            if ('.' == entry->name[0])
            {
                continue;
            }
            // "/proc/<pid>/task/<thread>/children"
            char children[96];
            long thread = 0;
            readNumber(entry->name, entry->name + 24, thread);
            char* at = writeNumber(children + (end - path) + 6, thread);
            std::memcpy(children, path, static_cast<size_t>(end - path));
            std::memcpy(children + (end - path), "/task/", 6);
            std::memcpy(at, "/children", 10);
            const int fd = ::open(children, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
            {
                continue;
            }
            char text[512];
            const ssize_t count = ::read(fd, text, sizeof(text));
            ::close(fd);
            for (const char* i = text; count > 0 && i < text + count;)
            {
                long child = 0;
                const char* next = readNumber(i, text + count, child);
                if (child > 0)
                {
                    endTree(child, depth + 1);
                    ::kill(static_cast<pid_t>(child), SIGKILL);
                }
                i = next == i ? i + 1 : next;
            }
        }
    }
    ::close(tasks);
}

//! Then what the signal would have done: the handler it had before, or its default action.
inline void onSignal(int value)
{
    endTree(::getpid(), 0);
    removeOwn();
    const struct sigaction& previous = previousActions[value];
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL)
    {
        previous.sa_handler(value);
        return;
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(value, &action, nullptr);
    ::raise(value);
}

//! Catches the signal for the removal, unless it is ignored (a background job of a script): the
//! program then goes on.
inline void catchSignal(int value)
{
    struct sigaction current = {};
    if (::sigaction(value, nullptr, &current) != 0 ||
        (!(current.sa_flags & SA_SIGINFO) && SIG_IGN == current.sa_handler) ||
        (!(current.sa_flags & SA_SIGINFO) && onSignal == current.sa_handler))
    {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(value, &action, &previousActions[value]);
}

inline void startOnce()
{
    static const bool started = []
    {
        std::atexit(removeOwn);
        for (const int value : signals)
        {
            catchSignal(value);
        }
        return true;
    }();
    static_cast<void>(started);
}
} // namespace RemoveAtExitDetail

//! Has the file, or the folder with everything in it, removed when this process ends: at exit or
//! on SIGINT, SIGTERM or SIGHUP (unless ignored), after which the signal does what it did before. The first
//! call installs the handlers, chaining those found (a fuzzer's own). A few paths per process; one past the
//! limit, or too long, is not registered (false).
inline bool removeAtExit(const std::string& path)
{
    using namespace RemoveAtExitDetail;
    if (path.empty() || path.size() >= sizeof(Entry::path))
    {
        return false;
    }
    startOnce();
    const int i = entryCount++;
    if (i >= entryMax)
    {
        return false;
    }
    std::memcpy(entries[i].path, path.c_str(), path.size() + 1);
    entries[i].owner = ::getpid();
    return true;
}
} // namespace zyl::Test
