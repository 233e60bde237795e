// Every still-image writer stores a frame the same way: a frame that fails (also
// at the close of its file) leaves no partial file under its name and a file
// already there keeps its bytes; a file that the process may not write is not
// replaced, and no open waits for a FIFO; new files get the permissions the umask
// leaves, replaced ones keep theirs, their access lists and extended attributes,
// and no other user reaches the new bytes or takes the name on the way; a file
// that may be written but not renamed over, or whose owner, group, permissions or
// second name a new file could not keep, is written in place; a symbolic link
// stays, and the file at the end of its chain is written, unless a link of the
// path is another user's in a shared sticky folder.
#include "FormatTools.h"

#include <zylAV/IO/Cineon/CineonWrite.h>
#include <zylAV/IO/DPX/DPXWrite.h>
#include <zylAV/IO/JPEG/JPEGWrite.h>
#include <zylAV/IO/OpenEXR/OpenEXRWrite.h>
#include <zylAV/IO/PNG/PNGWrite.h>
#include <zylAV/IO/PPM/PPMWrite.h>
#include <zylAV/IO/TIFF/TIFFWrite.h>

#include <zylCore/FileIO.h>
#include <zylCore/TextSystem.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::FormatTest;

namespace
{
using WriteFunction = std::function<void(const IO::WriteFile& file, const Image::Image&)>;

//! A writer and a frame of the type and layout that it stores.
struct Writer
{
    const char* name;
    const char* extension;
    Image::Type type;
    Image::Layout layout;
    WriteFunction write;
    //! The format alone, writing to the name it is given as the writer hands it over.
    WriteFunction writeTo;
};

void PrintTo(const Writer& writer, std::ostream* out)
{
    *out << writer.name;
}

//! Calls the function with the file (or its name) and the frame, as the writer does.
template <auto format, typename Options, typename File>
void call(const File& file, const Image::Image& image, const Options& options)
{
    const IO::Info info;
    const IO::WriteOptions writeOptions;
    const std::shared_ptr<Core::TextSystem> textSystem;
    std::vector<std::string> warnings;
    format(file, image, options, IO::WriteContext{info, writeOptions, textSystem}, warnings);
}

//! The format's function that the writer hands the file to write.
template <auto format, typename Options> WriteFunction direct(const Options& options = Options())
{
    return [options](const IO::WriteFile& file, const Image::Image& image)
    { call<format>(file, image, options); };
}

//! The writer's own way of storing one frame under its name.
template <typename Write, typename Options> WriteFunction through(const Options& options)
{
    return [options](const IO::WriteFile& file, const Image::Image& image)
    { call<Write::writeFrame>(file.getName(), image, options); };
}

std::shared_ptr<Image::Image> makeFrame(const Writer& writer)
{
    auto out = Image::Image::create(Image::Info(64, 48, writer.type, writer.layout));
    for (size_t i = 0; i < out->getDataByteCount(); ++i)
        out->getData()[i] = uint8_t(i * 7 % 251 / 4);
    return out;
}

mode_t getMode(const std::string& fileName)
{
    struct stat info;
    return 0 == ::stat(fileName.c_str(), &info) ? info.st_mode & 07777 : 0;
}

//! The process's umask for the length of a scope.
class Umask
{
public:
    explicit Umask(mode_t value) : _old(::umask(value)) {}
    ~Umask() { ::umask(_old); }

private:
    mode_t _old;
};

const uid_t nobody = 65534;

//! The process acts as another user, with the given group and supplementary
//! groups, for the length of a scope, where it runs as root: files are opened and
//! folders changed with that user's rights, on every thread. Elsewhere it stays
//! as it is and the scope reports false.
class AsUser
{
public:
    AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups = {})
    {
        if (::geteuid() != 0)
            return;
        _groups.resize(std::max(0, ::getgroups(0, nullptr)));
        if (::getgroups(static_cast<int>(_groups.size()), _groups.data()) < 0)
            _groups.clear();
        _active =
            0 == ::setgroups(groups.size(), groups.data()) && 0 == ::setegid(gid) && 0 == ::seteuid(uid);
        if (!_active)
            restore();
    }

    ~AsUser()
    {
        if (_active)
            restore();
    }

    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;

    explicit operator bool() const { return _active; }

private:
    void restore()
    {
        // Back to root first: only root may give the groups back.
        if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(_groups.size(), _groups.data()) != 0)
            std::abort();
        _active = false;
    }

    std::vector<gid_t> _groups;
    bool _active = false;
};

//! The user nobody, without groups of its own.
class AsNobody : public AsUser
{
public:
    AsNobody() : AsUser(nobody, nobody) {}
};

//! The hidden entries of a folder: the temporary files beside a frame.
std::vector<std::string> getHidden(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& i : zyl::Test::listFolder(folder))
        if ('.' == i[0])
            out.push_back(i);
    return out;
}

//! What a format's write function does with the file that replaceFile hands it:
//! stores the bytes through a stream on it.
void writeStream(const IO::WriteFile& file, const std::string& bytes)
{
    FILE* f = file.openStream("wb");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    ASSERT_EQ(0, std::fclose(f));
}

//! Every close through the core file layer on this thread fails for the length
//! of a scope, as on a file system that cannot write the bytes back.
class CloseFails
{
public:
    explicit CloseFails(int error) { Core::FileSystem::setCloseErrorForTesting(error); }
    ~CloseFails() { Core::FileSystem::setCloseErrorForTesting(0); }
    CloseFails(const CloseFails&) = delete;
    CloseFails& operator=(const CloseFails&) = delete;
};

//! The file size that the process may write, for the length of a scope, with
//! SIGXFSZ ignored: a write past the limit then fails with EFBIG, as a write to a
//! full disk fails with ENOSPC.
class SizeLimit
{
public:
    explicit SizeLimit(rlim_t value)
    {
        if (0 == value)
            return;
        _active = 0 == ::getrlimit(RLIMIT_FSIZE, &_old);
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = _old;
        low.rlim_cur = value;
        _active = _active && 0 == ::setrlimit(RLIMIT_FSIZE, &low);
    }
    ~SizeLimit()
    {
        if (_active)
            ::setrlimit(RLIMIT_FSIZE, &_old);
        if (_handler != SIG_ERR)
            std::signal(SIGXFSZ, _handler);
    }
    SizeLimit(const SizeLimit&) = delete;
    SizeLimit& operator=(const SizeLimit&) = delete;

private:
    struct rlimit _old = {};
    bool _active = false;
    void (*_handler)(int) = SIG_ERR;
};

//! A small file system of the test's own on the folder for the length of a scope,
//! where the process may mount one (as root).
class SmallMount
{
public:
    SmallMount(const std::string& path, size_t size) : _path(path)
    {
        const std::string options = "size=" + std::to_string(size) + ",mode=0755";
        _mounted = 0 == ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str());
    }
    ~SmallMount()
    {
        if (_mounted)
            ::umount2(_path.c_str(), MNT_DETACH);
    }
    SmallMount(const SmallMount&) = delete;
    SmallMount& operator=(const SmallMount&) = delete;

    explicit operator bool() const { return _mounted; }

private:
    std::string _path;
    bool _mounted = false;
};

//! Sets or clears the folder's append-only attribute (chattr +a); false where the
//! file system or the process cannot.
bool setAppendOnly(const std::string& folder, bool value)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool out = fd != -1 && 0 == ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    flags = value ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    out = out && 0 == ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    if (fd != -1)
        ::close(fd);
    return out;
}

//! Takes every free byte of the file system that holds the folder.
void fill(const std::string& folder)
{
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_NE(-1, fd);
    const std::vector<char> block(1 << 16);
    for (size_t size = block.size(); size > 0;)
    {
        if (::write(fd, block.data(), size) < 0)
            size /= 2;
    }
    ::close(fd);
}

class FileWriteTest : public ::testing::TestWithParam<Writer>
{
protected:
    void SetUp() override
    {
        frame = makeFrame(GetParam());
        fileName = dir.file(std::string("out") + GetParam().extension);
    }

    std::string write(const std::string& name)
    {
        return errorOf([&] { GetParam().write(name, *frame); });
    }

    //! The bytes of a complete file of the frame, written under another name.
    std::vector<uint8_t> complete()
    {
        TempDir other;
        const std::string name = other.file(std::string("complete") + GetParam().extension);
        EXPECT_EQ("", write(name));
        const std::vector<uint8_t> out = readFile(name);
        // The name that the format was handed is no part of the file.
        const std::string text(out.begin(), out.end());
        EXPECT_FALSE(contains(text, "/proc/self/fd/") || contains(text, ".tmp"));
        return out;
    }

    TempDir dir{TempDir::Reach::Everyone};
    std::shared_ptr<Image::Image> frame;
    std::string fileName;
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
};
} // namespace

TEST_P(FileWriteTest, FailedFrameLeavesTheFileAsItWas)
{
    const uint64_t size = complete().size();
    ASSERT_GT(size, 2U);
    // The file cannot grow beyond the limit, as on a full disk.
    for (const uint64_t limit : {size / 2, size - 1})
    {
        SCOPED_TRACE(limit);
        writeFile(fileName, before);
        struct rlimit old;
        ::getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = old;
        low.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &low);
        const std::string error = write(fileName);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_THAT(error, StartsWith(fileName + ": "));
        EXPECT_EQ(std::string::npos, error.find(".tmp")) << error;
        EXPECT_EQ(before, readFile(fileName));
        EXPECT_EQ(std::vector<std::string>({std::string("out") + GetParam().extension}),
                  zyl::Test::listFolder(dir.path()));
    }

    const std::string missing = dir.file(std::string("missing/out") + GetParam().extension);
    // With the system's reason.
    EXPECT_EQ(missing + ": error_file_open No such file or directory", write(missing));
}

TEST_P(FileWriteTest, FailedCloseLeavesTheFileAsItWas)
{
    // A network or user-space file system may say only at the close that it could
    // not store the bytes: the frame has failed then, and replaces nothing.
    writeFile(fileName, before);
    const std::string extension = GetParam().extension;
    const std::string newFile = dir.file("new" + extension);
    std::string replaced;
    std::string created;
    {
        CloseFails closeFails(EIO);
        replaced = write(fileName);
        created = write(newFile);
    }
    EXPECT_THAT(replaced, StartsWith(fileName + ": "));
    EXPECT_THAT(replaced, HasSubstr("close"));
    EXPECT_EQ(std::string::npos, replaced.find(".tmp")) << replaced;
    EXPECT_EQ(before, readFile(fileName));
    EXPECT_THAT(created, StartsWith(newFile + ": "));
    EXPECT_EQ(std::vector<std::string>({"out" + extension}), zyl::Test::listFolder(dir.path()));
    // The same frame is stored once the close succeeds.
    EXPECT_EQ("", write(fileName));
    EXPECT_EQ(complete(), readFile(fileName));
}

TEST_P(FileWriteTest, ReplacedFileKeepsItsPermissionsAndNewOnesFollowTheUmask)
{
    const std::vector<uint8_t> bytes = complete();
    const std::string extension = GetParam().extension;
    Umask umask(0002);
    EXPECT_EQ("", write(fileName));
    EXPECT_EQ(bytes, readFile(fileName));
    EXPECT_EQ(0664U, getMode(fileName));

    writeFile(fileName, before);
    ASSERT_EQ(0, ::chmod(fileName.c_str(), 0600));
    EXPECT_EQ("", write(fileName));
    EXPECT_EQ(bytes, readFile(fileName));
    EXPECT_EQ(0600U, getMode(fileName));

    // Through a link the file it points to is written, and the link stays.
    const std::string link = dir.file("link" + extension);
    std::filesystem::create_symlink(fileName, link);
    writeFile(fileName, before);
    EXPECT_EQ("", write(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(bytes, readFile(fileName));
    EXPECT_EQ(std::vector<std::string>({"link" + extension, "out" + extension}),
              zyl::Test::listFolder(dir.path()));
}

TEST_P(FileWriteTest, FileThatTheProcessMayNotWriteIsNotReplaced)
{
    // As root the test writes as the user nobody; the folder is open to it, the
    // file belongs to root and may only be read.
    const uid_t nobody = 65534;
    const bool root = 0 == ::geteuid();
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
    writeFile(fileName, before);
    ASSERT_EQ(0, ::chmod(fileName.c_str(), 0444));
    const int skipped = 77;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (0 == child)
    {
        // A writer that hangs in the child fails the test rather than stopping it.
        ::alarm(10);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(skipped);
        if (::access(dir.path().c_str(), W_OK | X_OK) != 0)
            ::_exit(skipped);
        const std::string error = write(fileName);
        if (error.rfind(fileName + ": ", 0) != 0)
        {
            std::fprintf(stderr, "error: \"%s\"\n", error.c_str());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    if (WIFEXITED(status) && skipped == WEXITSTATUS(status))
        GTEST_SKIP() << "the test cannot write as a user who may not write the file";
    EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status)) << status;
    EXPECT_EQ(before, readFile(fileName));
    EXPECT_EQ(0444U, getMode(fileName));
    EXPECT_EQ(std::vector<std::string>({std::string("out") + GetParam().extension}),
              zyl::Test::listFolder(dir.path()));
}

TEST_P(FileWriteTest, NoOtherUserReachesTheNewBytes)
{
    const std::vector<uint8_t> bytes = complete();
    {
        AsNobody probe;
        if (!probe)
            GTEST_SKIP() << "the test cannot act as another user (it runs as root in CI)";
    }
    // Another user's private frame in a folder that everyone may write, as /tmp:
    // a file made with 0666 would be open to the user nobody.
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 01777));
    Umask umask(0);
    const uid_t owner = 4242;
    const gid_t group = 4243;
    const std::string victim = dir.file("victim");
    bool swap = false;
    // Before the first byte: what others find in the folder and may do there.
    const auto watchAndSwap = [&](const IO::WriteFile& name)
    {
        const auto hidden = getHidden(dir.path());
        ASSERT_EQ(1U, hidden.size());
        const std::string temp = dir.file(hidden[0]);
        struct stat info;
        ASSERT_EQ(0, ::lstat(temp.c_str(), &info));
        EXPECT_EQ(0, info.st_size);
        EXPECT_EQ(::geteuid(), info.st_uid);
        EXPECT_EQ(0600U, info.st_mode & 07777) << std::oct << info.st_mode;
        {
            AsNobody other;
            const int fd = ::open(temp.c_str(), O_RDONLY);
            EXPECT_EQ(-1, fd) << "another user opened the temporary file";
            if (fd != -1)
                ::close(fd);
        }
        {
            AsUser frameOwner(owner, group);
            const std::string planted = dir.file("planted");
            ASSERT_EQ(0, ::symlink(victim.c_str(), planted.c_str()));
            EXPECT_NE(0, ::rename(planted.c_str(), temp.c_str()))
                << "the frame's owner took the temporary name";
            ::unlink(planted.c_str());
        }
        // Root may: the name now leads elsewhere, but not the format's stream.
        if (swap)
        {
            ASSERT_EQ(0, ::unlink(temp.c_str()));
            ASSERT_EQ(0, ::symlink(victim.c_str(), temp.c_str()));
        }
        GetParam().writeTo(name, *frame);
    };
    // A private file, and one that only root may write.
    for (const mode_t mode : {0600, 0440})
    {
        for (const bool swapped : {false, true})
        {
            SCOPED_TRACE(std::to_string(mode) + (swapped ? " swapped" : ""));
            writeFile(fileName, before);
            writeFile(victim, before);
            ASSERT_EQ(0, ::chown(fileName.c_str(), owner, group));
            ASSERT_EQ(0, ::chmod(fileName.c_str(), mode));
            swap = swapped;
            const std::string error =
                errorOf([&] { IO::replaceFile(fileName, IO::GetText(), watchAndSwap); });
            EXPECT_EQ(swapped ? fileName + ": error_file_write" : "", error);
            EXPECT_EQ(swapped ? before : bytes, readFile(fileName));
            EXPECT_EQ(before, readFile(victim));
            struct stat info;
            ASSERT_EQ(0, ::lstat(fileName.c_str(), &info));
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(owner, info.st_uid);
            EXPECT_EQ(group, info.st_gid);
            EXPECT_EQ(mode, info.st_mode & 07777);
            // What stands under the temporary name after a swap is not the writer's.
            for (const auto& i : getHidden(dir.path()))
                EXPECT_TRUE(swapped && std::filesystem::remove(dir.file(i))) << i;
        }
    }
}

TEST_P(FileWriteTest, FileThatMayBeWrittenButNotRenamedOverIsWrittenInPlace)
{
    const std::vector<uint8_t> bytes = complete();
    {
        AsNobody probe;
        if (!probe)
            GTEST_SKIP() << "the test cannot act as another user (it runs as root in CI)";
    }
    struct Case
    {
        const char* name;
        mode_t folderMode;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {{"nobody's file in a folder of root's", 0755, nobody, 0644},
                          {"root's file in a sticky folder", 01777, 0, 0666}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir folder(TempDir::Reach::Everyone);
        const std::string name = folder.file(std::string("out") + GetParam().extension);
        writeFile(name, before);
        ASSERT_EQ(0, ::chown(name.c_str(), c.owner, c.owner));
        ASSERT_EQ(0, ::chmod(name.c_str(), c.mode));
        ASSERT_EQ(0, ::chmod(folder.path().c_str(), c.folderMode));
        std::string error;
        {
            AsNobody other;
            ASSERT_TRUE(other);
            if (::access(folder.path().c_str(), X_OK) != 0)
                GTEST_SKIP() << "the user nobody cannot reach " << folder.path();
            error = write(name);
        }
        EXPECT_EQ("", error);
        EXPECT_EQ(bytes, readFile(name));
        struct stat info;
        ASSERT_EQ(0, ::stat(name.c_str(), &info));
        EXPECT_EQ(c.owner, info.st_uid);
        EXPECT_EQ(c.mode, info.st_mode & 07777);
        EXPECT_EQ(std::vector<std::string>({std::string("out") + GetParam().extension}),
                  zyl::Test::listFolder(folder.path()));
    }
}

TEST_P(FileWriteTest, FrameKeepsItsOwnerGroupPermissionsAndNames)
{
    const std::vector<uint8_t> bytes = complete();
    {
        AsNobody probe;
        if (!probe)
            GTEST_SKIP() << "the test cannot act as other users (it runs as root in CI)";
    }
    // Users and groups of no one else on the machine: the writer, a colleague, and
    // their team's group.
    const uid_t me = 4242;
    const uid_t mate = 4243;
    const gid_t team = 4300;
    struct Case
    {
        const char* name;
        uid_t folderOwner;
        gid_t folderGroup;
        mode_t folderMode;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::vector<gid_t> writerGroups;
        bool hardLink;
        //! A new file can be all that the old one was: it takes the name.
        bool replaced;
    };
    const Case cases[] = {
        {"a colleague's in a setgid folder", mate, team, 02775, mate, team, 0664, {team}, false, false},
        {"one's own of a group one is not in", me, me, 0755, me, team, 0640, {}, false, false},
        {"setgid", me, me, 0755, me, me, 02755, {}, false, true},
        {"setgid of a group of one's own", me, me, 0755, me, team, 02750, {team}, false, true},
        {"setuid", me, me, 0755, me, me, 04755, {}, false, true},
        {"sticky", me, me, 0755, me, me, 01777, {}, false, true},
        {"a second name", me, me, 0755, me, me, 0644, {}, true, false}};
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    const std::string extension = GetParam().extension;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string folder = dir.file(std::to_string(i));
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
        const std::string name = folder + "/out" + extension;
        const std::string other = folder + "/other" + extension;
        writeFile(name, before);
        if (c.hardLink)
        {
            ASSERT_EQ(0, ::link(name.c_str(), other.c_str()));
        }
        // Owner and group first: a change of owner clears the setuid and setgid bits.
        ASSERT_EQ(0, ::chown(name.c_str(), c.owner, c.group));
        ASSERT_EQ(0, ::chmod(name.c_str(), c.mode));
        ASSERT_EQ(0, ::chown(folder.c_str(), c.folderOwner, c.folderGroup));
        ASSERT_EQ(0, ::chmod(folder.c_str(), c.folderMode));
        struct stat old;
        ASSERT_EQ(0, ::stat(name.c_str(), &old));
        std::string error;
        {
            AsUser user(me, me, c.writerGroups);
            ASSERT_TRUE(user);
            error = write(name);
        }
        EXPECT_EQ("", error);
        EXPECT_EQ(bytes, readFile(name));
        struct stat info;
        ASSERT_EQ(0, ::stat(name.c_str(), &info));
        EXPECT_EQ(c.owner, info.st_uid);
        EXPECT_EQ(c.group, info.st_gid);
        EXPECT_EQ(c.mode, info.st_mode & 07777) << std::oct << info.st_mode;
        EXPECT_EQ(c.replaced, info.st_ino != old.st_ino);
        if (c.hardLink)
        {
            EXPECT_EQ(bytes, readFile(other));
            EXPECT_EQ(2U, info.st_nlink);
        }
        EXPECT_EQ(std::vector<std::string>(), getHidden(folder));
    }
}

TEST_P(FileWriteTest, FailuresNameTheSystemsReasonKeepTheOldBytesAndLeaveNoHiddenFile)
{
    const std::vector<uint8_t> bytes = complete();
    const std::string mounted = dir.mkdir("small");
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    SmallMount mount(mounted, 4 << 20);
    if (!mount)
        GTEST_SKIP() << "no file system can be mounted here (the test runs as root in CI)";
    struct Cause
    {
        const char* name;
        bool full;
        bool appendOnly;
        //! The old file may only be written, and is nobody's, who writes it.
        bool writeOnly;
        rlim_t sizeLimit;
        //! What the failure says after the step; empty where the frame is stored.
        std::string reason;
    };
    const rlim_t limit = bytes.size() / 2;
    const Cause causes[] = {
        {"full disk", true, false, false, 0, "No space left on device"},
        {"file-size limit", false, false, false, limit, "File too large"},
        {"append-only folder", false, true, false, 0, ""},
        {"append-only folder and a file-size limit", false, true, false, limit, "File too large"},
        {"write-only file in place", false, false, true, 0, ""},
        {"write-only file in place and a file-size limit", false, false, true, limit, "File too large"}};
    const std::string extension = GetParam().extension;
    for (size_t i = 0; i < std::size(causes); ++i)
    {
        const Cause& c = causes[i];
        SCOPED_TRACE(c.name);
        const std::string folder = mounted + "/" + std::to_string(i);
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        const std::string old = folder + "/old" + extension;
        const std::string created = folder + "/new" + extension;
        writeFile(old, before);
        if (c.writeOnly)
        {
            ASSERT_EQ(0, ::chown(old.c_str(), nobody, nobody));
            ASSERT_EQ(0, ::chmod(old.c_str(), 0200));
        }
        const mode_t oldMode = getMode(old);
        if (c.full)
            fill(folder);
        if (c.appendOnly && !setAppendOnly(folder, true))
        {
            ADD_FAILURE() << "the folder cannot be made append-only";
            continue;
        }
        std::string oldError;
        std::string newError;
        {
            std::optional<AsNobody> other;
            if (c.writeOnly)
            {
                other.emplace();
                ASSERT_TRUE(*other);
            }
            SizeLimit sizeLimit(c.sizeLimit);
            oldError = write(old);
            // Nobody may not make a file in root's folder.
            if (!c.writeOnly)
                newError = write(created);
        }
        setAppendOnly(folder, false);
        if (c.reason.empty())
        {
            EXPECT_EQ("", oldError);
            EXPECT_EQ(bytes, readFile(old));
            EXPECT_EQ(oldMode, getMode(old));
            if (!c.writeOnly)
            {
                EXPECT_EQ("", newError);
                EXPECT_EQ(bytes, readFile(created));
            }
        }
        else
        {
            // The step that failed, then the system's reason (the OpenEXR library words
            // its own).
            EXPECT_THAT(oldError, StartsWith(old + ": "));
            EXPECT_THAT(oldError, HasSubstr(" " + c.reason));
            EXPECT_EQ(before, readFile(old));
            if (!c.writeOnly)
            {
                EXPECT_THAT(newError, StartsWith(created + ": "));
                EXPECT_THAT(newError, HasSubstr(" " + c.reason));
            }
            EXPECT_FALSE(std::filesystem::exists(created));
        }
        EXPECT_EQ(std::vector<std::string>(), getHidden(folder));
        std::filesystem::remove_all(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FileWriteTest,
    ::testing::Values(
        Writer{"DPX", ".dpx", Image::Type::RGB_U10, IO::DPX::getWriteLayout(IO::DPX::Options()),
               through<IO::DPX::Write>(IO::DPX::Options()), direct<IO::DPX::writeFile>(IO::DPX::Options())},
        Writer{"Cineon", ".cin", Image::Type::RGB_U10, IO::Cineon::getWriteLayout(IO::NoOptions()),
               through<IO::Cineon::Write>(IO::NoOptions()), direct<IO::Cineon::writeFile>(IO::NoOptions())},
        Writer{"PPM", ".ppm", Image::Type::RGB_U8, IO::PPM::getWriteLayout(IO::PPM::Options()),
               through<IO::PPM::Write>(IO::PPM::Options()), direct<IO::PPM::writeFile>(IO::PPM::Options())},
        Writer{"PNG", ".png", Image::Type::RGBA_U8, Image::Layout(), through<IO::PNG::Write>(IO::NoOptions()),
               direct<IO::PNG::writeFile>(IO::NoOptions())},
        Writer{"JPEG", ".jpg", Image::Type::RGB_U8, Image::Layout(),
               through<IO::JPEG::Write>(IO::JPEG::Options()),
               direct<IO::JPEG::writeFile>(IO::JPEG::Options())},
        Writer{"TIFF", ".tif", Image::Type::RGBA_U8, Image::Layout(),
               through<IO::TIFF::Write>(IO::TIFF::Options()),
               direct<IO::TIFF::writeFile>(IO::TIFF::Options())},
        Writer{"OpenEXR", ".exr", Image::Type::RGBA_F16, Image::Layout(),
               through<IO::OpenEXR::Write>(IO::OpenEXR::Options()),
               direct<IO::OpenEXR::writeFile>(IO::OpenEXR::Options())}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileReplaceTest, LinkChainEndsInTheFileItNames)
{
    TempDir dir(TempDir::Reach::Everyone);
    ASSERT_EQ(0, ::mkdir(dir.file("sub").c_str(), 0755));
    const auto writeNew = [](const IO::WriteFile& name) { writeStream(name, "new"); };
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    struct Link
    {
        std::string name;
        std::string text;
    };
    struct Case
    {
        const char* name;
        std::vector<Link> links;
        std::string target;
    };
    const Case cases[] = {{"dangling", {{"a", "missing"}}, "missing"},
                          {"dangling in a folder", {{"a", "sub/missing"}}, "sub/missing"},
                          {"absolute", {{"a", dir.file("sub/missing")}}, "sub/missing"},
                          // Each link's text counts from the link's own folder.
                          {"chain", {{"a", "sub/b"}, {"sub/b", "../c"}, {"c", "sub/missing"}}, "sub/missing"},
                          {"chain to a file", {{"a", "sub/b"}, {"sub/b", "../old"}}, "old"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("old"), {'o', 'l', 'd'});
        for (const Link& link : c.links)
            ASSERT_EQ(0, ::symlink(link.text.c_str(), dir.file(link.name).c_str()));
        EXPECT_EQ("", errorOf([&] { IO::replaceFile(dir.file("a"), IO::GetText(), writeNew); }));
        EXPECT_EQ(bytes, readFile(dir.file(c.target)));
        for (const Link& link : c.links)
        {
            EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link.name))) << link.name;
            std::filesystem::remove(dir.file(link.name));
        }
        std::filesystem::remove(dir.file(c.target));
        std::filesystem::remove(dir.file("old"));
        EXPECT_EQ(std::vector<std::string>({"sub"}), zyl::Test::listFolder(dir.path()));
        EXPECT_EQ(std::vector<std::string>(), zyl::Test::listFolder(dir.file("sub")));
    }

    // A loop names no file: nothing is written and the links stay.
    ASSERT_EQ(0, ::symlink("sub/b", dir.file("a").c_str()));
    ASSERT_EQ(0, ::symlink("../a", dir.file("sub/b").c_str()));
    const std::string a = dir.file("a");
    EXPECT_EQ(a + ": error_file_open Too many levels of symbolic links",
              errorOf([&] { IO::replaceFile(a, IO::GetText(), writeNew); }));
    EXPECT_TRUE(std::filesystem::is_symlink(a));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("sub/b")));
    EXPECT_EQ(std::vector<std::string>({"a", "sub"}), zyl::Test::listFolder(dir.path()));
}

TEST(FileReplaceTest, OtherUsersLinkInASharedStickyFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user (the test runs as root in CI)";
    // Another user's links in a folder that everyone may write, as /tmp: into a
    // folder that only root reaches, to its file and to a name that is not there.
    const uid_t other = 4244;
    TempDir shared(TempDir::Reach::Everyone);
    TempDir root(TempDir::Reach::Everyone);
    ASSERT_EQ(0, ::chmod(shared.path().c_str(), 01777));
    ASSERT_EQ(0, ::chmod(root.path().c_str(), 0700));
    const std::vector<uint8_t> secret = {'s', 'e', 'c', 'r', 'e', 't'};
    writeFile(root.file("secret.txt"), secret);
    ASSERT_EQ(0, ::mkdir(root.file("private").c_str(), 0700));
    const auto link = [&](const std::string& text, const std::string& name, uid_t owner)
    {
        ASSERT_EQ(0, ::symlink(text.c_str(), shared.file(name).c_str()));
        ASSERT_EQ(0, ::lchown(shared.file(name).c_str(), owner, owner));
    };
    link(root.file("secret.txt"), "shot.0001.png", other);
    link(root.file("private/authorized"), "shot.0002.png", other);
    // Root's own link leads on to another user's.
    link(root.file("secret.txt"), "planted", other);
    link("planted", "shot.0003.png", 0);
    // A folder link: root's frames named shots/f.0001.ppm would replace those of
    // the private folder.
    ASSERT_EQ(0, ::mkdir(root.file("shots").c_str(), 0700));
    writeFile(root.file("shots/f.0001.ppm"), secret);
    link(root.file("shots"), "shots", other);
    bool written = false;
    const auto writeNew = [&](const IO::WriteFile& name)
    {
        written = true;
        writeStream(name, "new");
    };
    for (const char* name : {"shot.0001.png", "shot.0002.png"})
    {
        SCOPED_TRACE(name);
        const std::string fileName = shared.file(name);
        EXPECT_EQ(fileName + ": error_file_link_not_followed",
                  errorOf([&] { IO::replaceFile(fileName, IO::GetText(), writeNew); }));
    }
    // The link further down the path is named after the file.
    const std::pair<const char*, const char*> further[] = {
        {"shot.0003.png", "planted"}, {"shots/f.0001.ppm", "shots"}, {"shots/f.0002.ppm", "shots"}};
    for (const auto& [name, link] : further)
    {
        SCOPED_TRACE(name);
        const std::string fileName = shared.file(name);
        EXPECT_EQ(fileName + ": " + shared.file(link) + ": error_file_link_not_followed",
                  errorOf([&] { IO::replaceFile(fileName, IO::GetText(), writeNew); }));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(secret, readFile(root.file("secret.txt")));
    EXPECT_EQ(secret, readFile(root.file("shots/f.0001.ppm")));
    EXPECT_EQ(std::vector<std::string>({"private", "secret.txt", "shots"}),
              zyl::Test::listFolder(root.path()));
    EXPECT_EQ(std::vector<std::string>(), zyl::Test::listFolder(root.file("private")));
    EXPECT_EQ(std::vector<std::string>({"f.0001.ppm"}), zyl::Test::listFolder(root.file("shots")));
    EXPECT_EQ(
        std::vector<std::string>({"planted", "shot.0001.png", "shot.0002.png", "shot.0003.png", "shots"}),
        zyl::Test::listFolder(shared.path()));

    // Followed there, to a file and as a folder of the path: one's own link, the
    // folder owner's, and any link in a folder that is not sticky.
    struct Case
    {
        const char* name;
        uid_t user;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t linkOwner;
    };
    const Case cases[] = {{"root's own link", 0, 0, 01777, 0},
                          {"nobody's own link", nobody, 0, 01777, nobody},
                          {"the folder owner's link", nobody, other, 01777, other},
                          {"a link in a folder that is not sticky", 0, 0, 0777, other}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir folder(TempDir::Reach::Everyone);
        TempDir target(TempDir::Reach::Everyone);
        ASSERT_EQ(0, ::chmod(target.path().c_str(), 0777));
        const std::string file = target.file("frame.png");
        const std::string fileLink = folder.file("shot.0001.png");
        const std::string folderLink = folder.file("shots");
        ASSERT_EQ(0, ::symlink(file.c_str(), fileLink.c_str()));
        ASSERT_EQ(0, ::symlink(target.path().c_str(), folderLink.c_str()));
        for (const std::string& link : {fileLink, folderLink})
            ASSERT_EQ(0, ::lchown(link.c_str(), c.linkOwner, c.linkOwner));
        ASSERT_EQ(0, ::chown(folder.path().c_str(), c.folderOwner, c.folderOwner));
        ASSERT_EQ(0, ::chmod(folder.path().c_str(), c.folderMode));
        for (const std::string& name : {fileLink, folderLink + "/frame.png"})
        {
            SCOPED_TRACE(name);
            writeFile(file, {'o', 'l', 'd'});
            ASSERT_EQ(0, ::chmod(file.c_str(), 0666));
            std::string error;
            {
                AsUser user(c.user, c.user);
                ASSERT_TRUE(0 == c.user || user);
                error = errorOf([&] { IO::replaceFile(name, IO::GetText(), writeNew); });
            }
            EXPECT_EQ("", error);
            EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 'w'}), readFile(file));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(fileLink));
        EXPECT_TRUE(std::filesystem::is_symlink(folderLink));
    }
}

TEST(FileReplaceTest, NoOpenWaitsForAFifoSwappedIn)
{
    // Another user swaps the frame's name with a FIFO of theirs, over and over: an
    // open of the FIFO for writing would wait for a reader for ever. The frame has
    // a second name, so that it is written in place.
    TempDir dir(TempDir::Reach::Everyone);
    const std::string name = dir.file("out.ppm");
    const std::string fifo = dir.file("fifo");
    writeFile(name, {'o', 'l', 'd'});
    ASSERT_EQ(0, ::link(name.c_str(), dir.file("other.ppm").c_str()));
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0666));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (0 == child)
    {
        // A writer that hangs in the child fails the test rather than stopping it.
        ::alarm(60);
        std::atomic<bool> done(false);
        std::thread swapper(
            [&]
            {
                while (!done)
                    ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
            });
        int wrong = 0;
        for (int i = 0; i < 2000; ++i)
        {
            const std::string error = errorOf(
                [&] {
                    IO::replaceFile(name, IO::GetText(),
                                    [](const IO::WriteFile& n) { writeStream(n, "new"); });
                });
            // The open may fail with the system's reason, as a FIFO without a reader does.
            if (!error.empty() && error.rfind(name + ": error_file_open", 0) != 0)
            {
                std::fprintf(stderr, "error: \"%s\"\n", error.c_str());
                ++wrong;
            }
        }
        done = true;
        swapper.join();
        ::_exit(wrong > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status)) << "status " << status;
    // The file under one of the names, whole; the FIFO under the other.
    struct stat a;
    struct stat b;
    ASSERT_EQ(0, ::lstat(name.c_str(), &a));
    ASSERT_EQ(0, ::lstat(fifo.c_str(), &b));
    EXPECT_TRUE(S_ISFIFO(a.st_mode) != S_ISFIFO(b.st_mode));
    EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 'w'}), readFile(dir.file("other.ppm")));
    EXPECT_EQ(std::vector<std::string>({"fifo", "other.ppm", "out.ppm"}), zyl::Test::listFolder(dir.path()));
}

TEST(FileReplaceTest, ReplacedFileKeepsItsAccessListAndAttributes)
{
    ZYL_REQUIRE_TOOL("setfacl");
    TempDir dir(TempDir::Reach::Everyone);
    const std::string name = dir.file("out.exr");
    writeFile(name, {'o', 'l', 'd'});
    if (!runTool("setfacl -m u:4245:r " + name))
        GTEST_SKIP() << "the file system of " << dir.path() << " has no access lists";
    const auto getAccess = [](const std::string& fileName)
    {
        std::string out;
        EXPECT_TRUE(runTool("getfacl -cp " + fileName, &out));
        return out;
    };
    const auto writeNew = [](const IO::WriteFile& n) { writeStream(n, "new"); };
    const std::string note = "shot 12";
    const auto hasNote = [&](const std::string& fileName)
    {
        char value[64] = "";
        const ssize_t size = ::getxattr(fileName.c_str(), "user.note", value, sizeof(value));
        return size >= 0 && std::string(value, static_cast<size_t>(size)) == note;
    };
    // The group may read, one of its members nothing, a colleague write; and a
    // folder whose default list would give a user what a frame without a list
    // never gave.
    struct Case
    {
        const char* name;
        std::string frameList;
        std::string folderList;
    };
    const Case cases[] = {{"a list of its own", "g::r,u:4245:-,u:4246:rw,m::rw", ""},
                          {"none in a folder with a default list", "", "d:u:4246:rw,d:g::rw,d:m::rw"}};
    const uid_t owner = 4242;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const bool asOwner : {false, true})
        {
            SCOPED_TRACE(asOwner ? "written by the owner" : "written by the process");
            if (asOwner && ::geteuid() != 0)
                continue;
            ASSERT_TRUE(runTool("setfacl -bk " + dir.path()));
            std::filesystem::remove(name);
            writeFile(name, {'o', 'l', 'd'});
            ASSERT_EQ(0, ::chmod(name.c_str(), 0640));
            // The owner's frame in the owner's folder.
            const uid_t user = asOwner ? owner : ::geteuid();
            ASSERT_EQ(0, ::chown(dir.path().c_str(), user, user));
            ASSERT_EQ(0, ::chown(name.c_str(), user, user));
            if (!c.frameList.empty())
            {
                ASSERT_TRUE(runTool("setfacl -m " + c.frameList + " " + name));
            }
            if (!c.folderList.empty())
            {
                ASSERT_TRUE(runTool("setfacl -m " + c.folderList + " " + dir.path()));
            }
            ASSERT_EQ(0, ::setxattr(name.c_str(), "user.note", note.data(), note.size(), 0));
            struct stat old;
            ASSERT_EQ(0, ::stat(name.c_str(), &old));
            const std::string access = getAccess(name);
            std::string error;
            {
                std::optional<AsUser> user;
                if (asOwner)
                {
                    ASSERT_TRUE(user.emplace(owner, owner));
                }
                error = errorOf([&] { IO::replaceFile(name, IO::GetText(), writeNew); });
            }
            EXPECT_EQ("", error);
            EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 'w'}), readFile(name));
            EXPECT_EQ(access, getAccess(name));
            EXPECT_TRUE(hasNote(name));
            struct stat info;
            ASSERT_EQ(0, ::stat(name.c_str(), &info));
            EXPECT_NE(old.st_ino, info.st_ino) << "written in place";
            EXPECT_EQ(old.st_uid, info.st_uid);
            EXPECT_EQ(old.st_mode, info.st_mode);
            EXPECT_EQ(std::vector<std::string>({"out.exr"}), zyl::Test::listFolder(dir.path()));
        }
    }
}

TEST(FileReplaceTest, FileOfSeveralNamesInASharedStickyFolderIsNeverWrittenThrough)
{
    {
        AsNobody probe;
        if (!probe)
            GTEST_SKIP() << "the test cannot act as other users (it runs as root in CI)";
    }
    // Another user linked a private file into a folder that everyone may write, as
    // /tmp, under the frame's name: who made the link cannot be told, so the frame
    // takes the name where the process may replace it, and is refused elsewhere;
    // the private file keeps its bytes either way.
    const uid_t other = 4242;
    TempDir shared(TempDir::Reach::Everyone);
    TempDir own(TempDir::Reach::Everyone);
    ASSERT_EQ(0, ::chmod(shared.path().c_str(), 01777));
    const std::vector<uint8_t> secret = {'s', 'e', 'c', 'r', 'e', 't'};
    const auto writeNew = [](const IO::WriteFile& name) { writeStream(name, "new"); };
    struct Case
    {
        const char* name;
        uid_t fileOwner;
        mode_t mode;
        uid_t writer;
        bool replaced;
    };
    const Case cases[] = {{"root's private file", 0, 0600, 0, true},
                          {"another user's file that the writer may write", other, 0666, nobody, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string victim = own.file("victim");
        const std::string name = shared.file("out.ppm");
        writeFile(victim, secret);
        ASSERT_EQ(0, ::chown(victim.c_str(), c.fileOwner, c.fileOwner));
        ASSERT_EQ(0, ::chmod(victim.c_str(), c.mode));
        ASSERT_EQ(0, ::link(victim.c_str(), name.c_str()));
        std::string error;
        {
            std::optional<AsUser> writer;
            if (c.writer != 0)
                writer.emplace(c.writer, c.writer);
            error = errorOf([&] { IO::replaceFile(name, IO::GetText(), writeNew); });
        }
        EXPECT_EQ(secret, readFile(victim));
        if (c.replaced)
        {
            EXPECT_EQ("", error);
            EXPECT_EQ(std::vector<uint8_t>({'n', 'e', 'w'}), readFile(name));
            EXPECT_EQ(c.mode, getMode(name));
        }
        else
        {
            EXPECT_EQ(name + ": error_file_hard_link_not_written", error);
            EXPECT_EQ(secret, readFile(name));
        }
        EXPECT_EQ(std::vector<std::string>({"out.ppm"}), zyl::Test::listFolder(shared.path()));
        std::filesystem::remove(name);
    }
}

TEST(FileReplaceTest, WhatIsNoPlainFileIsRefusedWithTheReason)
{
    // A FIFO, a socket or a device at the frame's name: the step and the reason.
    TempDir dir;
    const std::string fifo = dir.file("fifo.ppm");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0666));
    const std::string socket = dir.file("socket.ppm");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_NE(-1, fd);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
    std::vector<std::string> names = {fifo, socket};
    // Only root makes a device.
    const std::string device = dir.file("null.ppm");
    if (0 == ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)))
        names.push_back(device);
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        const auto writeNew = [](const IO::WriteFile& n) { writeStream(n, "new"); };
        EXPECT_EQ(name + ": error_file_open error_file_not_plain",
                  errorOf([&] { IO::replaceFile(name, IO::GetText(), writeNew); }));
    }
    ::close(fd);
    // Nothing else appeared beside them.
    EXPECT_EQ(names.size(), zyl::Test::listFolder(dir.path()).size());
}
