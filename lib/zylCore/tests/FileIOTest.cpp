/*
 * Runs the file class and the free functions beside it against real files in a temporary folder,
 * and compares both the bytes on disk and the exact error texts. The file is read back with a
 * plain standard stream, so a mistake made alike in writing and reading cannot hide. Some tests
 * change state of the whole process, such as the file size limit, a signal handler, the forced
 * close error or the current folder. They put it back before the test ends, since the tests that
 * follow run in the same process.
 */
#include <zylCore/FileIO.h>

#include "Fifo.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;
using zyl::Core::FileSystem::Error;
using zyl::Core::FileSystem::FileIO;

namespace
{
// Returns the text of the error that the call throws, or an empty string when it throws none, so
// one comparison checks both that it failed and why. An exception of another type passes through
// and fails the test.
std::string errorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const Error& e)
    {
        return e.what();
    }
    return std::string();
}

// Binary mode keeps each byte as it is on disk. A file that cannot be opened also gives an empty
// string, so an empty result alone does not show that the file exists.
std::string readFile(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
} // namespace

TEST(FileIO, OpenErrorsNameTheFileAndTheReason)
{
    zyl::Test::TempDir dir;
    auto io = FileIO::create();
    const std::string missing = dir.file("clip.dpx");
    EXPECT_EQ(missing + ": Cannot open file. No such file or directory",
              errorOf([&] { io->open(missing, FileIO::Mode::Read); }));
    // A failed open leaves the object closed, and a closed object counts as being at its end, so a
    // loop that reads until isEOF() stops at once.
    EXPECT_FALSE(io->isOpen());
    EXPECT_TRUE(io->isEOF());
    EXPECT_EQ(dir.path() + ": Cannot open file. Is a directory",
              errorOf([&] { io->open(dir.path(), FileIO::Mode::Write); }));
    // Closing when nothing is open is no error.
    EXPECT_TRUE(io->close());
}

TEST(FileIO, ReadOpensOnlyRegularFilesAndNeverWaits)
{
    // What a folder may hold beside its files: opening a FIFO to read would wait for a writer,
    // and the reads of a device or a socket may never end.
    zyl::Test::TempDir dir;
    // This must outlive the loop below: its thread is what frees a reader that waits on the pipe,
    // so that the test fails instead of hanging.
    zyl::Test::Fifo fifo(dir.file("pipe.dpx"));
    ASSERT_TRUE(fifo.isMade());
    std::vector<std::string> names = {fifo.getFileName(), dir.path(), "/dev/zero"};
    // A socket's name must fit its address, which a long TMPDIR may not.
    const std::string socketName = dir.file("socket.dpx");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socketName.size() < sizeof(address.sun_path))
    {
        // The address was zeroed and at most its size less one is copied, so the path keeps its
        // terminating zero.
        std::strncpy(address.sun_path, socketName.c_str(), sizeof(address.sun_path) - 1);
        if (0 == ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)))
        {
            // Added only when the bind worked. Otherwise no such file exists, and the open would
            // fail for a different reason.
            names.push_back(socketName);
        }
    }
    const std::string notRegular = ": Cannot open file. Not a regular file.";
    for (const std::string& name : names)
    {
        auto io = FileIO::create();
        const std::string error = errorOf([&] { io->open(name, FileIO::Mode::Read); });
        EXPECT_THAT(error, ::testing::StartsWith(name + ": Cannot open file. ")) << name;
        EXPECT_FALSE(io->isOpen()) << name;
        // openRead() must refuse with the same text as the class. The close around it matters only
        // if the open wrongly succeeds, so that the descriptor is not leaked.
        EXPECT_EQ(error, errorOf([&] { ::close(zyl::Core::FileSystem::openRead(name)); })) << name;
        if (name != socketName)
        {
            // A socket cannot be opened at all.
            EXPECT_EQ(name + notRegular, error);
        }
        // The stream variant reports failure by a null pointer, not by throwing.
        EXPECT_EQ(nullptr, zyl::Core::FileSystem::fopen(name.c_str(), "rb")) << name;
    }
    ::close(s);
    // Asked after all three ways of opening have been tried on the pipe, so it covers each of
    // them.
    EXPECT_FALSE(fifo.wasWaitedOn());

    // A regular file reads as ever, its descriptor blocking as a plain open's.
    const std::string regular = dir.write("frame.dpx", "abc");
    const int fd = zyl::Core::FileSystem::openRead(regular);
    ASSERT_NE(-1, fd);
    // The flag must be gone from the descriptor that is handed out, or later reads could behave
    // differently from those of a plain open. The close-on-exec flag, by contrast, must be set, so
    // that child programs do not inherit the file.
    EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_NE(0, ::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    char bytes[3] = {};
    EXPECT_EQ(3, ::read(fd, bytes, 3));
    ::close(fd);
    FILE* file = zyl::Core::FileSystem::fopen(regular.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ('a', std::fgetc(file));
    EXPECT_EQ(0, zyl::Core::FileSystem::fclose(file));
}

TEST(FileIO, WordsRoundTripWithAndWithoutSwapping)
{
    zyl::Test::TempDir dir;
    const std::string name = dir.file("words");
    // Each byte differs from the others, so any wrong order on disk can be told from the right
    // one.
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case
    {
        size_t wordSize;
        bool swap;
        std::vector<uint8_t> onDisk;
    };
    // Only words of 2, 4 and 8 bytes are turned round. With size 4, the bytes 1 2 3 4 are stored
    // as 4 3 2 1. Sizes 1 and 16 are stored as given even when swapping is on.
    const std::vector<Case> cases = {
        {1, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {2, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {2, true, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 14, 13, 16, 15}},
        {4, true, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}},
        {8, true, {8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9}},
        {16, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const auto& c : cases)
    {
        auto io = FileIO::create();
        io->open(name, FileIO::Mode::Write);
        io->setEndianConversion(c.swap);
        uint8_t source[16];
        // A copy is written, so that a write which swapped the caller's buffer in place would show
        // in the comparison after it.
        std::memcpy(source, bytes, 16);
        // The count is in words, not bytes: for size 4 it is 16 / 4 = 4 words. The position and
        // size checked below are in bytes.
        io->write(source, 16 / c.wordSize, c.wordSize);
        EXPECT_EQ(0, std::memcmp(source, bytes, 16)) << "the caller's data is changed";
        EXPECT_EQ(16u, io->getPos());
        EXPECT_EQ(16u, io->getSize());
        io->close();
        const std::string disk = readFile(name);
        EXPECT_EQ(std::string(c.onDisk.begin(), c.onDisk.end()), disk) << c.wordSize;

        io->open(name, FileIO::Mode::Read);
        // Reading with the same setting swaps a second time, which cancels the first and gives the
        // original order.
        io->setEndianConversion(c.swap);
        uint8_t back[16] = {};
        io->read(back, 16 / c.wordSize, c.wordSize);
        EXPECT_EQ(0, std::memcmp(back, bytes, 16)) << c.wordSize;
        EXPECT_TRUE(io->isEOF());
    }

    // A word size of 3 is never swapped.
    auto io = FileIO::create();
    // The last case above left the bytes on disk in their original order, so five words of three
    // bytes must come back as the first 15 of them.
    io->open(name, FileIO::Mode::Read);
    io->setEndianConversion(true);
    uint8_t back[15] = {};
    io->read(back, 5, 3);
    EXPECT_EQ(0, std::memcmp(back, bytes, 15));
}

TEST(FileIO, PositionsAndModes)
{
    zyl::Test::TempDir dir;
    const std::string name = dir.write("data", "0123456789");
    auto io = FileIO::create();
    io->open(name, FileIO::Mode::ReadWrite);
    EXPECT_EQ(10u, io->getSize());
    EXPECT_EQ(name, io->getFileName());
    EXPECT_EQ(FileIO::Mode::ReadWrite, io->getMode());
    io->setPos(8);
    // Four bytes from position 8 replace the last two and add two more, so the size grows from 10
    // to 12 and both position and size must follow.
    io->write("abcd", 4);
    EXPECT_EQ(12u, io->getPos());
    EXPECT_EQ(12u, io->getSize());
    io->setPos(2);
    // setPos() counts from the start and seek() from the current position: 2 + 3 = 5, where the
    // digit 5 stands.
    io->seek(3);
    char c = 0;
    io->read(&c, 1);
    EXPECT_EQ('5', c);

    // Reading past the end throws; reading a file opened for writing moves without reading.
    io->setPos(11);
    char two[2];
    // One byte is left at position 11 of 12, so a read of two must throw and not return a partial
    // result.
    EXPECT_EQ(name + ": Cannot read. The file ends early.", errorOf([&] { io->read(two, 2); }));
    io->close();
    EXPECT_EQ("01234567abcd", readFile(name));

    io->open(name, FileIO::Mode::Append);
    EXPECT_EQ(12u, io->getSize());
    io->setPos(0); // no effect on where the kernel appends
    // Only the position is checked: it moves from 0 to 2, while the buffer's contents are left
    // unchecked.
    io->read(two, 2);
    EXPECT_EQ(2u, io->getPos());
    // The byte lands at the end, after the twelve others, though the position says 2.
    io->write("!", 1);
    io->close();
    EXPECT_EQ("01234567abcd!", readFile(name));

    // Opening to write empties an existing file, so the size is 0 and the end is reached at once.
    io->open(name, FileIO::Mode::Write);
    EXPECT_EQ(0u, io->getSize());
    EXPECT_TRUE(io->isEOF());
    io->close();
    EXPECT_EQ(0u, readFile(name).size());

    // Nothing is open and the file name is empty, so the message begins with the colon.
    EXPECT_THAT(errorOf([&] { io->seek(1); }), StartsWith(": Cannot seek. "));
}

TEST(FileIO, FailedWriteThrows)
{
    // A file size limit makes the system take only part of a write, then refuse
    // the rest; nothing may be lost without an error.
    zyl::Test::TempDir dir;
    const std::string name = dir.file("limited");
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Going past the limit raises this signal, which by default ends the process. Ignored, it lets
    // the write fail with an error number that can be reported.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
    // one again afterwards.
    limit.rlim_cur = 100;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));

    const std::string message = errorOf(
        [&]
        {
            auto io = FileIO::create();
            io->open(name, FileIO::Mode::Write);
            const std::vector<char> data(1000, 'x');
            // Of the 1000 bytes the first 100 fit. A short write is not itself an error, so the
            // writer has to go on with the rest to learn that it is refused.
            io->write(data.data(), data.size());
        });

    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler apply to the whole process, so both are restored before the
    // checks, which may write output of their own.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(name + ": Cannot write. File too large", message);
    EXPECT_EQ(100u, readFile(name).size());
}

TEST(FileIO, ReadErrorsSayWhyTheReadStopped)
{
    // The end of the file leaves no error number. (A directory, whose reads the system refuses
    // with one, is no longer opened to read.)
    zyl::Test::TempDir dir;
    auto io = FileIO::create();
    char bytes[20];
    const struct
    {
        std::string name;
        size_t size;
        std::string reason;
    } cases[] = {{dir.write("empty", ""), 1, "The file ends early."},
                 {dir.write("ten", "0123456789"), 11, "The file ends early."}};
    // Each size is one byte more than the file holds: 1 of 0 and 11 of 10. The object is opened
    // again in each round without a close between.
    for (const auto& c : cases)
    {
        io->open(c.name, FileIO::Mode::Read);
        EXPECT_EQ(c.name + ": Cannot read. " + c.reason, errorOf([&] { io->read(bytes, c.size); }));
    }
    io->open(dir.write("word", "P6"), FileIO::Mode::Read);
    // The word is at the end of the file with no white space after it, so the search for its end
    // runs out of bytes and throws, even though two letters were read.
    EXPECT_EQ(dir.file("word") + ": Cannot read. The file ends early.",
              errorOf([&] { FileIO::readWord(io, bytes, sizeof(bytes)); }));
}

TEST(FileIO, CloseReportsWhatTheFileSystemCouldNotStore)
{
    // As a network file system reports at the close that it could not write
    // the bytes back; the file is closed all the same.
    zyl::Test::TempDir dir;
    const std::string name = dir.file("data");
    auto io = FileIO::create();
    io->open(name, FileIO::Mode::Write);
    // A second handle on the same file, so that the forced error is tried on the stream variant of
    // close as well as on the class.
    FILE* stream = zyl::Core::FileSystem::fopen(name.c_str(), "rb");
    ASSERT_NE(nullptr, stream);
    // Taken while the stream is open, since the stream may not be used once it has been closed.
    const int streamDescriptor = fileno(stream);
    zyl::Core::FileSystem::setCloseErrorForTesting(EIO);
    std::string error;
    const bool closed = io->close(&error);
    // Cleared first, so that the number saved after the close can only come from that close. It is
    // saved at once, because later calls may change it.
    errno = 0;
    const int streamClosed = zyl::Core::FileSystem::fclose(stream);
    const int streamError = errno;
    // Taken back before the checks, so that later closes, here and in other tests, succeed again.
    zyl::Core::FileSystem::setCloseErrorForTesting(0);
    EXPECT_FALSE(closed);
    EXPECT_EQ(name + ": Cannot close. Input/output error", error);
    EXPECT_FALSE(io->isOpen());
    EXPECT_EQ(EOF, streamClosed);
    EXPECT_EQ(EIO, streamError);
    // The descriptor is no longer valid, which shows that the stream was really closed although
    // the call reported a failure.
    EXPECT_EQ(-1, ::fcntl(streamDescriptor, F_GETFD));

    // The earlier failure leaves nothing behind: the same object opens and closes again without
    // error.
    io->open(name, FileIO::Mode::Write);
    EXPECT_TRUE(io->close(&error));
}

TEST(FileIO, WritingToReadOnlyFileThrows)
{
    zyl::Test::TempDir dir;
    const std::string name = dir.write("data", "abc");
    auto io = FileIO::create();
    io->open(name, FileIO::Mode::Read);
    // The class does not need to refuse the write itself: the text is the system's reason for
    // writing to a descriptor opened only to read.
    EXPECT_EQ(name + ": Cannot write. Bad file descriptor", errorOf([&] { io->write("x", 1); }));
}

TEST(FileIO, TextHeaders)
{
    zyl::Test::TempDir dir;
    auto io = FileIO::create();
    // A comment runs from its mark to the end of the line. It may follow a word directly, as after
    // 480, where it also ends that word. Spaces, tabs and line ends all separate words.
    io->open(dir.write("header", "P6\n# comment here\n640 480#x\n  255\tend"), FileIO::Mode::Read);
    // Room for three characters and the terminating zero, which just fits the longest word
    // expected here.
    char word[4];
    for (const char* expected : {"P6", "640", "480", "255"})
    {
        FileIO::readWord(io, word, sizeof(word));
        EXPECT_STREQ(expected, word);
    }
    // The last word of the file is not followed by white space.
    EXPECT_THAT(errorOf([&] { FileIO::readWord(io, word, sizeof(word)); }), HasSubstr(": Cannot read."));

    io->open(dir.write("long", "abcdefgh ij"), FileIO::Mode::Read);
    // A word too long for the buffer is cut to three characters, but all of it is consumed along
    // with the one space after it: 8 + 1 = 9. The next read therefore starts at the next word and
    // not in the middle of this one.
    FileIO::readWord(io, word, sizeof(word));
    EXPECT_STREQ("abc", word);
    EXPECT_EQ(9u, io->getPos());

    char line[4];
    // The carriage return and the line feed each end a line, so the pair gives an empty line
    // between. Unlike a long word, a long line is not cut off: what does not fit comes back as the
    // next line.
    io->open(dir.write("lines", "ab\r\nabcdef"), FileIO::Mode::Read);
    std::vector<std::string> lines;
    while (!io->isEOF())
    {
        FileIO::readLine(io, line, sizeof(line));
        lines.push_back(line);
    }
    EXPECT_EQ((std::vector<std::string>{"ab", "", "abc", "def"}), lines);
    // At the end of the file this gives an empty line and does not throw, so callers need isEOF()
    // to tell the end from a blank line.
    FileIO::readLine(io, line, sizeof(line));
    EXPECT_STREQ("", line);
}

TEST(FileIO, Lines)
{
    zyl::Test::TempDir dir;
    const std::string name = dir.file("lines");
    // Each line gets a line feed, the last one too, and reading back does not turn that final one
    // into an extra empty line.
    FileIO::writeLines(name, {"a", "", "b"});
    EXPECT_EQ("a\n\nb\n", readFile(name));
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), FileIO::readLines(name));

    // A line longer than 254 characters comes back in pieces: 300 gives 254 and 46. The empty line
    // after them comes from the carriage return and line feed pair.
    dir.write("long", std::string(300, 'x') + "\r\ny");
    const auto lines = FileIO::readLines(dir.file("long"));
    EXPECT_EQ((std::vector<std::string>{std::string(254, 'x'), std::string(46, 'x'), "", "y"}), lines);

    auto io = FileIO::create();
    io->open(name, FileIO::Mode::Read);
    EXPECT_EQ("a\n\nb\n", FileIO::readContents(io));
    // With one byte already passed, the whole contents can no longer be read, and this throws
    // instead of returning a shortened text.
    io->setPos(1);
    EXPECT_THAT(errorOf([&] { FileIO::readContents(io); }), HasSubstr(": Cannot read."));

    EXPECT_THAT(errorOf([&] { FileIO::readLines(dir.file("missing")); }), HasSubstr(": Cannot open file."));
}

TEST(FileIO, TempAndStream)
{
    zyl::Test::TempDir dir;
    const auto cwd = std::filesystem::current_path();
    // The temporary file is made in the current folder under a bare name, so the test moves into
    // its own folder first to keep the file there.
    std::filesystem::current_path(dir.path());
    auto io = FileIO::create();
    io->openTemp();
    const std::string name = io->getFileName();
    EXPECT_EQ(6u, name.size());
    EXPECT_EQ(FileIO::Mode::ReadWrite, io->getMode());
    io->write("x", 1);
    EXPECT_TRUE(io->close());
    // Closing does not delete the file. The name has no folder in it, so this must be asked before
    // the old current folder is restored.
    EXPECT_TRUE(std::filesystem::exists(name));
    std::filesystem::current_path(cwd);

    EXPECT_EQ(nullptr, zyl::Core::FileSystem::fopen(dir.file("missing").c_str(), "rb"));
    FILE* f = zyl::Core::FileSystem::fopen(dir.file(name).c_str(), "rb");
    ASSERT_NE(nullptr, f);
    ::fclose(f);
}
