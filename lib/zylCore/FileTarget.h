// Finds the file that a name stands for as the system would, one folder at a time through open
// descriptors, with every symbolic link on the way checked by one rule: what the frames are written
// to and the log file are judged alike.
#pragma once

#include <string>

#include <sys/stat.h>

namespace zyl::Core::FileSystem
{
//! An open descriptor, closed on every way out.
struct Descriptor
{
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    void reset(int value = -1);

    //! Gives the descriptor up without closing it.
    int release();

    int fd = -1;
};

//! The folder that holds the file a name stands for, open, and the file's name in
//! it: every later step acts through that folder, so a folder of the path that
//! another name takes meanwhile changes nothing.
struct FileTarget
{
    Descriptor folder;
    struct stat folderInfo;
    std::string name;
    bool exists = false;
    struct stat info;
};

enum class FileTargetWalk
{
    Found,
    Refused,
    Failed
};

//! Whether everyone may make names in the folder (it is world-writable) and only
//! their owners remove them (sticky), as /tmp.
bool isShared(const struct stat& folder);

bool isSameFile(const struct stat&, const struct stat&);

//! Goes along the name one folder at a time as the system would, each link read
//! as the system reads it (relative to the link's own folder), to the file the
//! name stands for, whether it exists or not, so that a link stays and the file at
//! the end of its chain is the one found. In a sticky folder that everyone may
//! write, only the process's own links and those of the folder's owner are
//! followed, as the system follows them where it protects links
//! (fs.protected_symlinks), whatever it is set to. Failed (errno set, where the
//! system gave a reason) for a loop, an unreadable link and a folder that is not
//! there; Refused for a link that is not followed, which is then named in refused
//! as the path leads to it.
FileTargetWalk findFileTarget(const std::string& fileName, FileTarget& out, std::string& refused);

//! The existing file that the walk found, opened with the flags (O_RDWR, or
//! O_WRONLY with O_APPEND and the like), only where it is still the plain file that
//! the walk found: without waiting, as the open of a FIFO waits for a reader and
//! that of a file that another process holds a lease on for that process; the
//! descriptor then blocks as usual. -1 with errno set where the system refused,
//! and errno 0 where another file took the name meanwhile.
int openFound(const FileTarget&, int flags);
} // namespace zyl::Core::FileSystem
